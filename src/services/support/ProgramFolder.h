#pragma once

#include <QString>

namespace oc {

// The folder of the running executable, ending in '/': where the INI files, the embedded databases
// and the report files are looked for. A fact of the process rather than a service, so every layer
// may read it; tests point it elsewhere with setProgramFolder().
QString programFolder();
void setProgramFolder(const QString& folder);

} // namespace oc
