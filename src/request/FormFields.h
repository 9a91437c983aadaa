#pragma once

#include "ReportRequest.h"

#include <QList>
#include <QString>

namespace oc {

// The range fields of the report form (the control array txtfields), as the form places them and
// as the batch command fills them: index, bound field name, lookup tag and maximum length.
struct RangeFieldDefinition {
    int index;
    const char* fieldName;
    const char* tag;
    int maxLength;
};

// The report-type options (the control array OptTipo): index, caption and tag (the report name).
struct ReportOptionDefinition {
    int index;
    const char* caption;
    const char* tag;
};

// In index order.
const QList<RangeFieldDefinition>& rangeFieldDefinitions();
const QList<ReportOptionDefinition>& reportOptionDefinitions();

// The option whose tag is `tag` (any letter case, blanks around ignored); -1 when none is.
int reportOptionIndexOfTag(const QString& tag);

// The range field a refused range points at, by its field name: the "Hasta" field of an invalid upper
// date, the "Desde" field of any other range message; empty when the message names no range field.
QString rangeFieldAtFault(const QString& rejection);

// The range fields holding `texts` (by txtfields index), each cut at its field's maximum length, as
// typing would.
QList<RangeFieldText> rangeFieldTexts(const QList<QString>& texts);

} // namespace oc
