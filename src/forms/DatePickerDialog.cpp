#include "DatePickerDialog.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace oc {

DatePickerDialog::DatePickerDialog(QDate start, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Seleccione una fecha"));
    // The calendar speaks Spanish whatever the machine's language: the suite's users read it.
    QLocale locale;
    if (locale.language() != QLocale::Spanish)
        locale = QLocale(QLocale::Spanish, QLocale::Argentina);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setLocale(locale);
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setSelectedDate(start.isValid() ? start : QDate::currentDate());
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addWidget(buttons);
    m_calendar->setFocus();

    // A window manager writes the title in a bold, often larger face, beside the window's icon and
    // three buttons: a dialog only as wide as its calendar showed "Seleccio… a fecha" under one.
    setMinimumWidth(qMax(minimumSizeHint().width(), titleWidthNeeded(windowTitle(), font())));
}

int DatePickerDialog::titleWidthNeeded(const QString& title, const QFont& font) {
    QFont titleFont = font;
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    const QFontMetrics metrics(titleFont);
    return metrics.horizontalAdvance(title) + 4 * 2 * metrics.height() + 2 * metrics.height();
}

QDate DatePickerDialog::selectedDate() const {
    return m_calendar->selectedDate();
}

} // namespace oc
