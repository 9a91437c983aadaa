#pragma once

#include <QIcon>
#include <QString>

namespace oc {

// The pictures of the toolbar's buttons, drawn rather than shipped so they stay sharp at any size:
// "PANTALLA" a monitor, "IMPRESORA" a printer, "CONSULTAR" a magnifier, "CERRAR" a closing mark.
// A null icon for any other key.
QIcon toolbarIcon(const QString& key);

} // namespace oc
