#pragma once

#include <QString>

namespace oc {

// The path of the report file registered for a report name in TA_REPORTES, with the program
// folder fallbacks; warns the user when no file exists at the returned path. When stationKey is
// blank, reportName is rewritten to the station-prefixed name.
QString NombreReporte(QString& reportName, const QString& stationKey);

} // namespace oc
