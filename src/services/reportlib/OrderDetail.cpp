/*
 * Builds the prepared report for one voucher's detail from a report that is already prepared. It
 * finds the detail file next to the source definition's file and selects only the given key. It
 * copies the connection and session and carries over the formula values that the detail file also
 * declares. literal() writes every value, both in the selection and in those assignments, as a
 * literal of the formula language.
 */
#include "OrderDetail.h"

#include "ReportErrors.h"
#include "TextRules.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace oc::report {

namespace {

// A value as a literal of the formula language.
QString literal(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toString();
    case QMetaType::Double:
        // Seventeen significant digits let a double come back exactly when parsed, e.g. 0.1 is
        // written as 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        // The year, month and day go into the Date(...) call as plain unpadded numbers.
        return QStringLiteral("Date(%1,%2,%3)").arg(d.year()).arg(d.month()).arg(d.day());
    }
    default:
        // Every other type, an invalid QVariant included, goes through toString() and becomes a
        // single-quoted text after doubledQuotes.
        return u'\'' + doubledQuotes(value.toString()) + u'\'';
    }
}

} // namespace

QString oneVoucherSelection(const QString& field, const QVariant& key) {
    return QStringLiteral("{%1} = %2").arg(field, literal(key));
}

std::shared_ptr<PreparedReport> prepareOrderDetail(const PreparedReport& source, const QVariant& key,
                                                   const QString& caption) {
    const ReportDefinition& def = source.definition;
    if (!def.orderDetail)
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("Las filas del informe «%1» no abren ninguna orden.").arg(def.title),
            errorSource());
    const OrderDetail& detail = *def.orderDetail;
    PrepareInput input;
    // The detail's file is resolved against the folder of the source definition's file, so a bare
    // file name finds a report that sits beside it.
    input.reportFile = QFileInfo(def.filePath).dir().filePath(detail.report);
    input.selectionFormula = oneVoucherSelection(detail.field, key);
    input.connectionText = source.connectionText;
    input.session = source.session;
    // Only the formulas the detail has: an assignment to any other would be warned about.
    const ReportDefinition detailDefinition = loadReportDefinition(input.reportFile);
    for (const auto& [name, value] : detailDefinition.formulas) {
        // The lookup uses the upper-cased name, while the assignment keeps the detail file's own
        // spelling of it.
        const auto it = source.formulas.constFind(name.toUpper());
        if (it != source.formulas.constEnd())
            input.assignments << QStringLiteral("%1 = %2").arg(name, literal(*it));
    }
    std::shared_ptr<PreparedReport> prepared = prepareReport(input);
    // A blank or whitespace-only caption keeps the title that the detail report's own definition
    // gives.
    if (!caption.trimmed().isEmpty())
        prepared->definition.title = caption.trimmed();
    return prepared;
}

} // namespace oc::report
