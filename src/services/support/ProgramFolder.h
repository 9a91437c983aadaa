#pragma once

#include <QString>

namespace oc {

// The folder of the running executable, ending in '/': where the INI files, the embedded databases
// and the report files are looked for. The executable's real path counts, so a link to it
// elsewhere (/usr/bin/reporte-oc of the package) finds the folder it links to. A fact of the process rather
// than a service, so every layer may read it; tests point it elsewhere with setProgramFolder().
QString programFolder();
void setProgramFolder(const QString& folder);

// The user's own folder for what the program would keep in its folder but may not write there (an
// installed program folder belongs to the administrator): $XDG_DATA_HOME/ordenes-compra, usually
// ~/.local/share/ordenes-compra. Not made here; no '/' at the end.
QString userDataFolder();

} // namespace oc
