// The password in no window title and no text the window shows, through a session, a report on
// screen, a rejected range and a failing report.
#include "Doubles.h"
#include "ModGlobal.h"
#include "PurchaseOrderReportForm.h"
#include "ReportViewer.h"
#include "Services.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace oc;

static const QString Sentinel = QStringLiteral("Zx9-CENTINELA-VENTANA");

class TestSecretsWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // As a click on the toolbar: through its ButtonClick signal, reached by name.
    static void press(PurchaseOrderReportForm& form, const QString& key) {
        QVERIFY(QMetaObject::invokeMethod(form.PravikBar1(), "ButtonClick", Q_ARG(QString, key)));
    }

    // Every title and every visible text of every window.
    static QStringList shownTexts() {
        QStringList texts;
        for (QWidget* w : QApplication::allWidgets()) {
            texts << w->windowTitle() << w->toolTip() << w->statusTip();
            if (auto* label = qobject_cast<QLabel*>(w))
                texts << label->text();
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                texts << edit->text();
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                texts << button->text();
        }
        return texts;
    }

private Q_SLOTS:
    void neverInAWindow() {
        const QString db = m_dir.filePath(QStringLiteral("ventana.db"));
        QCOMPARE(octest::runCommand(octest::programDir() + QStringLiteral("/generar-demo"),
                                    {"--ordenes", "1000", "--salida", db}),
                 0);
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(octest::programDir());
        auto messages = std::make_unique<octest::RecordingMessages>();
        auto* shown = messages.get();
        Services::set(std::move(messages));
        Services::setReportViewer(reportViewerWindows());
        modGlobal().CommandLine =
            QStringLiteral("@Server=; @DbName=%1; @Usuario=ana; @Password=%2;").arg(db, Sentinel);

        PurchaseOrderReportForm form;
        form.load();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        press(form, QStringLiteral("PANTALLA"));
        // A rejected range and a report with no rows.
        auto fields = form.findChildren<QLineEdit*>();
        for (QLineEdit* f : fields)
            if (f->property("DataField").toString() == QLatin1String("Proveedor_Desde"))
                f->setText(QStringLiteral("P020"));
            else if (f->property("DataField").toString() == QLatin1String("Proveedor_Hasta"))
                f->setText(QStringLiteral("P001"));
        press(form, QStringLiteral("pantalla"));
        for (QLineEdit* f : fields)
            if (f->property("DataField").toString().startsWith(QLatin1String("Proveedor")))
                f->setText(QStringLiteral("ZZZ"));
        press(form, QStringLiteral("PANTALLA"));
        QTest::qWait(200);

        QVERIFY(!shown->shown.isEmpty()); // at least the rejected range was said
        for (const QString& m : shown->shown)
            QVERIFY2(!m.contains(Sentinel), qPrintable(m));
        for (const QString& t : shownTexts())
            QVERIFY2(!t.contains(Sentinel), qPrintable(t));
        Services::reset();
    }
};

OC_TEST_MAIN_WITH(QApplication, TestSecretsWindow)
#include "tst_secretswindow.moc"
