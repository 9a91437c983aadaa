#pragma once

#include <QString>

namespace oc {

// The options to add to the connection text of the ODBC data source `dataSource` so that its driver
// hands the rows of a result over in batches instead of reading the whole result into memory first
// ("UseDeclareFetch=1;Fetch=2000" for PostgreSQL's driver, psqlODBC), each one only when neither the
// data source (its section in odbc.ini) nor `connectionText` sets it already: an administrator's
// own choice stands. Empty when the data source's driver is another one, or is not known.
QString odbcStreamingOptions(const QString& dataSource, const QString& connectionText);

} // namespace oc
