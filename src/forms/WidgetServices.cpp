/*
 * Widget-backed versions of the suite's services: date picking, form font and centring, palette
 * colours, Enter moving focus like Tab, message boxes with a console fallback, and a polled
 * print-progress dialog. installWidgetServices registers a factory for each, and every factory
 * call builds a new instance. MessageBoxMessages decides once, at construction, whether it shows
 * boxes or hands messages to its console counterpart.
 */
#include "WidgetServices.h"

#include "DatePickerDialog.h"
#include "DateText.h"
#include "LookupDialog.h"
#include "ModGlobal.h"
#include "PrintProgress.h"
#include "Services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace oc {

namespace {

QWidget* dialogParent() {
    // With no window active, the dialogs open without a parent.
    return QApplication::activeWindow();
}

} // namespace

QColor colourFromWindowsRgb(qint32 value) {
    // The value is read as a Windows RGB value: red in the low byte, then green, then blue, and
    // the high byte is ignored. For example, 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
    const quint32 v = quint32(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

void WidgetUtilities::PickDate(QString& dateText) {
    DatePickerDialog dialog(parseUserDate(dateText), dialogParent());
    // Cancelling clears the text rather than leaving the old date.
    dateText = dialog.exec() == QDialog::Accepted ? formatReportDate(dialog.selectedDate()) : QString();
}

void WidgetUtilities::SetUpForm(QObject* form, const QVariant&) {
    auto* widget = qobject_cast<QWidget*>(form);
    if (!widget)
        return;
    widget->setFont(suiteFont());
    // Only top-level windows are centred, on the screen's available area. Child widgets get just
    // the font.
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
    // Without auto-fill, a widget that is not a top-level window would not paint the Window
    // colour.
    widget->setAutoFillBackground(true);
}

void WidgetControlTools::HandleKeyDown(short& keyCode) {
    // Only Enter (13) is acted on, and keyCode is never modified here.
    if (keyCode != 13)
        return;
    // The same move as the Tab key, so Enter follows the form's tab order exactly.
    if (QWidget* focus = QApplication::focusWidget()) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // sendEvent delivers the Tab synchronously, before HandleKeyDown returns.
        QApplication::sendEvent(focus, &tab);
    }
}

MessageBoxMessages::MessageBoxMessages(std::optional<bool> onScreen) {
    if (onScreen) {
        m_onScreen = *onScreen;
    } else {
        const QString platform = QGuiApplication::platformName();
        // The offscreen and minimal platforms have no visible display, so messages go to the
        // console there.
        m_onScreen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }
}

void MessageBoxMessages::showMessage(const QString& title, const QString& text, Icon icon) {
    if (!m_onScreen) {
        m_console.showMessage(title, text, icon);
        return;
    }
    // Any icon other than Warning or Information is shown as Critical.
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
    // For example: "Error 5: text", then "\nOrigen: source" and "\nEn: context" lines when those
    // are non-empty.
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
    // Enter picks retry and Escape picks abort. Any outcome other than retry or ignore, including
    // closing the box, answers abort.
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
    // The suite's 8.25-point sans-serif, with the listed families tried in order.
    font.setPointSizeF(8.25);
    return font;
}

void showPrintProgress(const QString& title, PrintProgress& progress) {
    // Window-modal over the form: the form keeps painting, but no second command starts meanwhile.
    QProgressDialog dialog(QStringLiteral("Buscando la impresora…"), QStringLiteral("Cancelar"), 0, 0,
                           QApplication::activeWindow());
    dialog.setWindowTitle(title.isEmpty() ? QStringLiteral("Imprimiendo") : title);
    dialog.setWindowModality(Qt::WindowModal);
    // Otherwise reaching the maximum would hide or reset the dialog while the job is still
    // running.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // A zero minimum duration shows the dialog at once instead of after Qt's delay.
    dialog.setMinimumDuration(0);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    auto update = [&] {
        // Only a finished job ends the loop. Cancelling merely asks the job to stop.
        if (progress.finished()) {
            loop.quit();
            return;
        }
        // The cancel is forwarded once. After that, stage updates stop, so the label stays on
        // "Cancelando…".
        if (dialog.wasCanceled() && !progress.cancelRequested()) {
            progress.cancel();
            dialog.setLabelText(QStringLiteral("Cancelando…"));
        }
        if (progress.cancelRequested())
            return;
        switch (progress.stage()) {
        case PrintProgress::Stage::LookingForPrinter:
            break;
        case PrintProgress::Stage::LayingOut:
            // With no page count yet, the maximum of 0 keeps a busy indicator. For example, 3 of 5
            // done shows "página 4 de 5", and std::min keeps 5 of 5 at "5 de 5".
            if (progress.pageCount() > 0) {
                dialog.setMaximum(progress.pageCount());
                dialog.setValue(progress.pagesDone());
                dialog.setLabelText(QStringLiteral("Preparando la página %1 de %2…")
                                        .arg(std::min(progress.pagesDone() + 1, progress.pageCount()))
                                        .arg(progress.pageCount()));
            } else {
                dialog.setLabelText(QStringLiteral("Contando las páginas…"));
            }
            break;
        case PrintProgress::Stage::Sending:
            // The job cannot be taken back from the print service once it is being handed over.
            dialog.setMaximum(0);
            dialog.setLabelText(QStringLiteral("Enviando a la impresora…"));
            // findChild takes the dialog's cancel button, the only push button it shows.
            if (QAbstractButton* cancel = dialog.findChild<QPushButton*>())
                cancel->setEnabled(false);
            break;
        }
    };
    QObject::connect(&poll, &QTimer::timeout, &loop, update);
    // Reacting to canceled at once avoids waiting up to one 50 ms poll.
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, update);
    dialog.show();
    poll.start();
    // The first update runs before the loop, so a job already finished returns without entering
    // it.
    update();
    if (!progress.finished())
        loop.exec();
}

void installWidgetServices() {
    Services::setPrintProgressWindow(showPrintProgress);
    Services::setFactory([]() -> std::unique_ptr<Utilities> {
        // Utilities is built with the messages source taken from Services at the time of each
        // call.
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
        // The lookup service shows its choices through runLookupDialog.
        lookup->setDialog(runLookupDialog);
        return lookup;
    });
}

} // namespace oc
