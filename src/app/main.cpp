// The purchase-order report program: started by the suite with its launch string.
#include "ModGlobal.h"
#include "PurchaseOrderReportForm.h"
#include "ReportViewer.h"
#include "Services.h"
#include "UserLocale.h"
#include "WidgetServices.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <cstdio>

namespace {

// A window needs a display; a platform chosen explicitly (QT_QPA_PLATFORM) is taken as given.
bool displayAvailable() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[]) {
    // The launch string is everything after the program's name, as one text, taken before Qt reads
    // its own options out of the arguments.
    QStringList rest;
    for (int i = 1; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);

    if (!displayAvailable()) {
        std::fputs("ordenes-compra: no hay una pantalla disponible para abrir la ventana.\n"
                   "Para producir un reporte sin ventana use reporte-oc (reporte-oc --help).\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    // Numbers and dates in Spanish, also on a machine set to another language.
    oc::applyUserLocale();
    // Every window in the suite's font: the form, its dialogs and messages, the viewer. (Set before
    // any widget exists, it is also the only face the start-up has to load: a line box laid out
    // before it takes its parent's font would otherwise load Qt's default face as well.)
    QApplication::setFont(oc::suiteFont());
    // Qt's own dialogs and buttons (print, save, Aceptar/Cancelar) in Spanish too.
    QTranslator qtSpanish;
    if (qtSpanish.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtSpanish);
    oc::modGlobal().CommandLine = rest.join(QLatin1Char(' '));
    oc::installWidgetServices();
    oc::Services::setReportViewer(oc::reportViewerWindows()); // reports sent to the screen open in a window

    oc::PurchaseOrderReportForm form;
    form.load(); // ends the program when the session does not open
    form.show();
    // bench/ times the start-up: once the form is on screen, say when (microseconds) and end.
    if (qEnvironmentVariableIsSet("OC_BENCH_EXIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, [] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf(
                "shown=%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    const int status = app.exec();
    oc::Services::reset(); // the session goes before the database driver does
    return status;
}
