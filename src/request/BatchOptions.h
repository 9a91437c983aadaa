#pragma once

#include "ReportRequest.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace oc {

// What the batch command was asked to do.
struct BatchOptions {
    QString launchString;
    int option = 0;               // OptTipo index of --reporte
    bool detailed = false;        // --detallado
    QStringList fieldTexts;       // by txtfields index, as typed
    int groupBySupplier = 1;      // --agrupar-por-proveedor
    int highlightWarranty = 1;    // --resaltar-garantias
    QString outputPath;           // --salida, absolute; empty: the printer
    bool excelPlainTable = false; // --excel-tabla: Excel as the plain table of the rows
    QString supplierFolder;       // --por-proveedor, absolute: one PDF per supplier there
    bool explain = false;         // --explicar
    bool help = false;            // --help
};

// Reads the arguments after the program's name. On wrong usage returns nullopt and sets `error` to
// a Spanish sentence saying what is wrong.
std::optional<BatchOptions> parseBatchArguments(const QStringList& arguments, QString& error);

// What the form's controls would hold for these options: the report option, the range fields cut
// at their maximum lengths as typing would, the check boxes.
ReportFormInputs formInputsOf(const BatchOptions& options);

// The --help text.
QString batchUsage();

} // namespace oc
