#include "WidgetServices.h"

#include "DatePickerDialog.h"
#include "DateText.h"
#include "LookupDialog.h"
#include "ModGlobal.h"
#include "Services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace oc {

namespace {

QWidget* dialogParent() {
    return QApplication::activeWindow();
}

} // namespace

QColor colourFromWindowsRgb(qint32 value) {
    const quint32 v = quint32(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

void WidgetUtilities::PickDate(QString& dateText) {
    DatePickerDialog dialog(parseUserDate(dateText), dialogParent());
    dateText = dialog.exec() == QDialog::Accepted ? formatReportDate(dialog.selectedDate()) : QString();
}

void WidgetUtilities::SetUpForm(QObject* form, const QVariant&) {
    auto* widget = qobject_cast<QWidget*>(form);
    if (!widget)
        return;
    widget->setFont(suiteFont());
    if (widget->isWindow()) {
        const QScreen* screen = widget->screen();
        if (screen) {
            QRect frame = widget->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            widget->move(frame.topLeft());
        }
    }
}

void WidgetWorkstation::StyleForm(QObject* form) {
    auto* widget = qobject_cast<QWidget*>(form);
    if (!widget)
        return;
    const ModGlobal& g = modGlobal();
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colourFromWindowsRgb(g.BackgroundColour));
    palette.setColor(QPalette::WindowText, colourFromWindowsRgb(g.TextColour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void WidgetControlTools::HandleKeyDown(short& keyCode) {
    if (keyCode != 13)
        return;
    // The same move as the Tab key, so Enter follows the form's tab order exactly.
    if (QWidget* focus = QApplication::focusWidget()) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus, &tab);
    }
}

MessageBoxMessages::MessageBoxMessages(std::optional<bool> onScreen) {
    if (onScreen) {
        m_onScreen = *onScreen;
    } else {
        const QString platform = QGuiApplication::platformName();
        m_onScreen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }
}

void MessageBoxMessages::showMessage(const QString& title, const QString& text, Icon icon) {
    if (!m_onScreen) {
        m_console.showMessage(title, text, icon);
        return;
    }
    QMessageBox::Icon boxIcon = QMessageBox::Critical;
    if (icon == Icon::Warning)
        boxIcon = QMessageBox::Warning;
    else if (icon == Icon::Information)
        boxIcon = QMessageBox::Information;
    QMessageBox box(boxIcon, title, text, QMessageBox::NoButton, dialogParent());
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
}

short MessageBoxMessages::askAboutError(const ServiceError& error, const QString& context) {
    if (!m_onScreen)
        return m_console.askAboutError(error, context);
    QString text = QStringLiteral("Error %1: %2").arg(error.number()).arg(error.description());
    if (!error.source().isEmpty())
        text += QStringLiteral("\nOrigen: ") + error.source();
    if (!context.isEmpty())
        text += QStringLiteral("\nEn: ") + context;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::NoButton,
                    dialogParent());
    QPushButton* abort = box.addButton(QStringLiteral("Abortar"), QMessageBox::RejectRole);
    QPushButton* retry = box.addButton(QStringLiteral("Reintentar"), QMessageBox::AcceptRole);
    QPushButton* ignore = box.addButton(QStringLiteral("Omitir"), QMessageBox::ActionRole);
    box.setDefaultButton(retry);
    box.setEscapeButton(abort);
    box.exec();
    if (box.clickedButton() == retry)
        return AnswerRetry;
    if (box.clickedButton() == ignore)
        return AnswerIgnore;
    return AnswerAbort;
}

QFont suiteFont() {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

void installWidgetServices() {
    Services::setFactory([]() -> std::unique_ptr<Utilities> {
        return std::make_unique<WidgetUtilities>(Services::messagesSource());
    });
    Services::setFactory(
        []() -> std::unique_ptr<Workstation> { return std::make_unique<WidgetWorkstation>(); });
    Services::setFactory(
        []() -> std::unique_ptr<ControlTools> { return std::make_unique<WidgetControlTools>(); });
    Services::setFactory(
        []() -> std::unique_ptr<UserMessages> { return std::make_unique<MessageBoxMessages>(); });
    Services::setFactory([]() -> std::unique_ptr<LookupService> {
        auto lookup = std::make_unique<LookupServiceImpl>();
        lookup->setDialog(runLookupDialog);
        return lookup;
    });
}

} // namespace oc
