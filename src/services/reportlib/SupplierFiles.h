#pragma once

#include "PreparedReport.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace oc::report {

// One supplier's part of a report, written to a file of its own.
struct SupplierFile {
    QString code;
    QString name;
    QString path;
    int pages = 0;
    qint64 rows = 0;
};

// The file name of a supplier's part: "<code>_<name>.pdf", fit for any file system and for sending
// by mail. Path separators, control characters and the characters other systems refuse in names
// (\ / : * ? " < > |) become "_"; runs of blanks become one space; accents and other letters stay as
// they are (composed, so one name is always written with the same bytes); no dot or blank at either
// end, so the file never hides; at most 150 bytes before ".pdf", cut between characters. The code
// keeps two suppliers with the same name apart. Empty code: "sin-codigo".
QString supplierFileName(const QString& code, const QString& name);

// Writes the report as one PDF per supplier into `folder` (made when missing): each file holds only
// that supplier's rows, with the page header, the group bands and totals of the whole report, and
// its own page numbers ("Página 1 de 3"). The rows are read in one pass, one supplier after another
// (memory does not grow with the rows: a supplier's pages are recorded in a temporary file until
// its page count is known, then written to the PDF).
//
// Each file is written without a name and named when complete (OutputFile), replacing a file of
// that name at once: a failure or a killed run never leaves half a file, and the files of the
// suppliers finished before a failure stay whole (the error says how many). Two suppliers whose
// names come out the same still get two files: the second gets " (2)" before ".pdf".
//
// `onFile` hears of each file once it has its name. Stops after the current page when *cancel
// becomes true, leaving that supplier's file unwritten. Returns the files written, in order.
// Throws noDataError() when the selection has no rows, and ServiceError (Spanish) when the report
// carries no supplier or a file cannot be written.
QList<SupplierFile> writePdfPerSupplier(const PreparedReport& report, const QString& folder,
                                        const std::atomic<bool>* cancel = nullptr,
                                        const std::function<void(const SupplierFile&)>& onFile = {});

} // namespace oc::report
