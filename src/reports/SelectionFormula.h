#pragma once

#include <QList>
#include <QString>

namespace oc {

// One range filter of a report request.
struct FilterCriterion {
    QString FromText;        // lower bound as entered; blank: no lower bound
    QString ToText;          // upper bound as entered
    QString FieldRef;        // the report field with braces, e.g. {C_MV_CPTE.Fecha}
    qint16 DataType = 0;     // ADO data type number: 7 date, 20/2/6 integers, 5/4 floating, else text
    qint16 NoTrim = 0;       // 0: text fields are wrapped in TrimLeft(TrimRight(...))
    QString LogicalOperator; // "AND" / "OR" joining this piece to the earlier ones; blank: AND
};

// Turns the criteria into a record-selection formula, checking every range. On success `formula`
// is set (possibly empty) and `message` untouched; on failure `message` is set and `formula` untouched.
void BuildSelectionFormula(const QList<FilterCriterion>& criteria, QString& formula, QString& message);

} // namespace oc
