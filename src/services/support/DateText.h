#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace oc {

// Reads a date typed by a user. Accepted, after trimming: d/M/yyyy and dd/MM/yyyy (also with '-' or
// '.' as separator), the locale's own short and long forms (the short Spanish form has a two-digit
// year, read as 19xx/20xx by the usual 100-year window), ISO yyyy-MM-dd, and digits alone as ddMMyyyy
// or ddMMyy (the two-digit year read by the same window). Anything else, and
// impossible days such as 31/02/2026, is not a date.
QDate parseUserDate(const QString& text, const QLocale& locale = QLocale());

// The form reports always print: dd/MM/yyyy.
QString formatReportDate(QDate date);

} // namespace oc
