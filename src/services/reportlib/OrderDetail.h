#pragma once

#include "PreparedReport.h"

#include <QRectF>
#include <QString>
#include <QVariant>

#include <memory>

namespace oc::report {

// A row of a shown report that opens the voucher it stands for: where it is on its page (in points),
// the voucher's key and the caption that names it.
struct RowArea {
    QRectF area;
    QVariant key;
    QString caption;
};

// The selection formula that keeps one voucher: "{TABLE.COLUMN} = <key>", the key written as a
// literal of the formula language (a number as digits, a text quoted with its quotes doubled), so it
// reaches the database as a bound value like any literal.
QString oneVoucherSelection(const QString& field, const QVariant& key);

// Prepares the detail of one voucher of `source`: the report its file names in «orderDetail» (the
// detailed order report: the voucher's lines), selecting only that voucher, with the report
// formulas both files have carried over as they are (company header, highlight, grouping), and the
// caption as its title. Throws ServiceError (Spanish) when the report opens no voucher or the detail
// cannot be prepared.
std::shared_ptr<PreparedReport> prepareOrderDetail(const PreparedReport& source, const QVariant& key,
                                                   const QString& caption);

} // namespace oc::report
