#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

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

// Window-less members of txtfields: plain objects carrying "Index", "DataField", "Tag" and "text",
// the properties the request assembly reads from the form's text boxes. `texts` are cut at each
// field's maximum length, as typing would.
std::vector<std::unique_ptr<QObject>> makeRangeFieldObjects(const QList<QString>& texts);

} // namespace oc
