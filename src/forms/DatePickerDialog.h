#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace oc {

// The date picker: a calendar in Spanish, weeks from Monday. Enter or a double click on a day
// chooses it, Esc cancels.
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit DatePickerDialog(QDate start, QWidget* parent = nullptr);
    QDate selectedDate() const;
    // The width a window's frame needs to show `title` whole: the text in a bold face a fifth
    // larger than `font`, the icon and three buttons beside it, and margins.
    static int titleWidthNeeded(const QString& title, const QFont& font);
    QCalendarWidget* calendar() const { return m_calendar; }

private:
    QCalendarWidget* m_calendar;
};

} // namespace oc
