// Draws the report form as the program shows it, on a database given by its launch string, into a
// PNG for the documentation: capture-form "<launch string>" out.png
#include "ModGlobal.h"
#include "PurchaseOrderReportForm.h"
#include "Services.h"
#include "WidgetServices.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: capture-form \"<launch string>\" out.png\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(oc::suiteFont()); // as the program sets it
    oc::modGlobal().CommandLine = QString::fromLocal8Bit(argv[1]);
    oc::installWidgetServices();
    oc::PurchaseOrderReportForm form;
    form.load();
    form.show();
    form.activateWindow();
    // A request as a buyer types it.
    form.txtfields(0)->setText(QStringLiteral("01/01/2026"));
    form.txtfields(1)->setText(QStringLiteral("31/12/2026"));
    form.txtfields(3)->setText(QStringLiteral("P001"));
    form.txtfields(2)->setText(QStringLiteral("P020"));
    form.txtfields(3)->setFocus();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const bool saved = form.grab().save(QString::fromLocal8Bit(argv[2]));
    oc::Services::reset(); // the session goes before the database driver does
    if (!saved) {
        std::fputs("capture-form: cannot write the image\n", stderr);
        return 1;
    }
    return 0;
}
