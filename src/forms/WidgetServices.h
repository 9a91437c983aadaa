#pragma once

#include <QFont>

#include "ControlTools.h"
#include "UserMessages.h"
#include "Utilities.h"
#include "Workstation.h"

#include <QColor>

#include <optional>

namespace oc {

class PrintProgress;

// The parts of the support library that need a window: the date picker, the suite's form set-up,
// the error box, the form colours, the Enter key, the message boxes and the lookup dialog. The
// window program installs them with installWidgetServices() before the session starts.

class WidgetUtilities : public UtilitiesImpl {
public:
    using UtilitiesImpl::UtilitiesImpl;
    // Opens the calendar on the date the text holds (today when it holds none). On Aceptar the text
    // becomes the chosen date as dd/mm/yyyy; on Cancelar it becomes the empty text.
    void PickDate(QString& dateText) override;
    // The suite's font for the form and its controls, and the form centred on its screen.
    void SetUpForm(QObject* form, const QVariant& mode) override;
};

class WidgetWorkstation : public WorkstationImpl {
public:
    // Paints the form with ModGlobal's BackgroundColour and TextColour (Windows RGB, red in the
    // low byte); the text boxes keep their own colours.
    void StyleForm(QObject* form) override;
};

class WidgetControlTools : public ControlToolsImpl {
public:
    // Enter moves the focus to the next control in tab order (the key code is left as it is).
    void HandleKeyDown(short& keyCode) override;
};

// Message boxes on a screen someone looks at. On an off-screen platform (offscreen, minimal) nobody
// could answer a box, so messages go to standard error as the console does.
class MessageBoxMessages : public UserMessages {
public:
    // `onScreen`: whether boxes are shown; by default, whether the platform is a real window system.
    explicit MessageBoxMessages(std::optional<bool> onScreen = std::nullopt);
    void showMessage(const QString& title, const QString& text, Icon icon) override;
    // The error box: Abortar answers 3, Reintentar 4, Omitir 5.
    short askAboutError(const ServiceError& error, const QString& context) override;
    bool interactive() const override { return m_onScreen; }

private:
    bool m_onScreen;
    ConsoleMessages m_console;
};

// A window-modal progress window over the active window while a report goes to the printer: the
// pages laid out so far, then the hand-over, with "Cancelar" while the pages are laid out.
void showPrintProgress(const QString& title, PrintProgress& progress);

// Installs the implementations above, and the lookup dialog into the lookup service, in the
// service registry. Call before anything uses the services.
void installWidgetServices();

// The suite's dialog font: a sans face with the metrics of the one its forms were laid out with.
QFont suiteFont();

// A Windows RGB colour value (red in the low byte) as a colour.
QColor colourFromWindowsRgb(qint32 value);

} // namespace oc
