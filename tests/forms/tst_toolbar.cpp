// The toolbar as the form drives it: by name, through properties, an invokable method and a signal.
#include "PravikBar.h"
#include "TestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace oc;

// Each data function feeds the test of the same name row by row, and each test builds a fresh
// PravikBar, so no state carries over between rows.
class TestToolbar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buttons_data();
    void buttons();
    void processKey_data();
    void processKey();
    void styleBar();
};

// Each row gives the name passed to button(), the button's visible text, and the key name expected
// in the tooltip right after an opening parenthesis.
void TestToolbar::buttons_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("functionKey");
    QTest::newRow("screen") << "PANTALLA"
                            << "Pantalla"
                            << "F5";
    QTest::newRow("printer") << "IMPRESORA"
                             << "Impresora"
                             << "F6";
    QTest::newRow("lookup") << "CONSULTAR"
                            << "Consultar"
                            << "F3";
    QTest::newRow("close") << "CERRAR"
                           << "Cerrar"
                           << "Esc";
}

void TestToolbar::buttons() {
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(QString, functionKey);
    PravikBar bar;
    QToolButton* button = bar.button(key);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QVERIFY(!button->icon().isNull());
    // The picture is drawn at the size asked for; a disabled button shows the style's dimmed form.
    for (const int side : {button->iconSize().width(), 40}) {
        // The check runs at the button's own icon size and at 40 pixels, and the pixmap must come
        // back exactly that size.
        const QImage normal = button->icon().pixmap(side, side).toImage();
        QCOMPARE(normal.size(), QSize(side, side));
        int opaque = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                opaque += qAlpha(normal.pixel(x, y)) > 0;
        // More than a quarter of the pixels must have nonzero alpha. At 40 pixels that means over
        // 400 of 1600, so a blank or nearly empty picture fails.
        QVERIFY2(opaque > side * side / 4, qPrintable(QString::number(opaque)));
        QVERIFY(button->icon().pixmap(side, side, QIcon::Disabled).toImage() != normal);
    }
    QVERIFY2(button->toolTip().contains(QLatin1Char('(') + functionKey), qPrintable(button->toolTip()));
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // The string-based SIGNAL form only connects if ButtonClick is declared with exactly one
    // QString parameter, and that argument must equal the row's key.
    QSignalSpy clicks(&bar, SIGNAL(ButtonClick(QString)));
    button->click();
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.first().first().toString(), key);
}

void TestToolbar::processKey_data() {
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<bool>("lookupEnabled");
    QTest::addColumn<QString>("raised"); // empty: nothing
    // F3 appears twice: with the lookup turned off it must raise nothing. F4, Enter, a letter,
    // zero and minus one never raise a signal.
    QTest::newRow("F5") << 0x74 << true << "PANTALLA";
    QTest::newRow("F6") << 0x75 << false << "IMPRESORA";
    QTest::newRow("F3 with the lookup offered") << 0x72 << true << "CONSULTAR";
    QTest::newRow("F3 without it") << 0x72 << false << "";
    QTest::newRow("Esc") << 0x1B << false << "CERRAR";
    QTest::newRow("Enter") << 13 << true << "";
    QTest::newRow("a letter") << int('P') << true << "";
    QTest::newRow("F4") << 0x73 << true << "";
    QTest::newRow("nothing") << 0 << true << "";
    QTest::newRow("negative") << -1 << true << "";
}

void TestToolbar::processKey() {
    QFETCH(int, keyCode);
    QFETCH(bool, lookupEnabled);
    QFETCH(QString, raised);
    PravikBar bar;
    QObject* late = &bar; // as the form holds it
    // setProperty returns true only for a property declared on the meta-object; an undeclared name
    // would become a dynamic property and return false.
    QVERIFY(late->setProperty("LookupEnabled", lookupEnabled));
    QCOMPARE(bar.button(QStringLiteral("CONSULTAR"))->isEnabled(), lookupEnabled);
    QSignalSpy clicks(late, SIGNAL(ButtonClick(QString)));
    // invokeMethod succeeds only if ProcessKey is invokable by name and takes exactly a short.
    QVERIFY(QMetaObject::invokeMethod(late, "ProcessKey", Q_ARG(short, short(keyCode))));
    QCOMPARE(clicks.size(), raised.isEmpty() ? 0 : 1);
    if (!raised.isEmpty())
        QCOMPARE(clicks.first().first().toString(), raised);
}

void TestToolbar::styleBar() {
    PravikBar bar;
    QObject* late = &bar;
    // StyleBar takes a double: 0.0 turns autoRaise off and 1.0 turns it on, and reading it back
    // gives the value last set.
    QVERIFY(late->setProperty("StyleBar", QVariant(0.0)));
    QVERIFY(!bar.button(QStringLiteral("PANTALLA"))->autoRaise());
    QVERIFY(late->setProperty("StyleBar", QVariant(1.0)));
    QVERIFY(bar.button(QStringLiteral("CERRAR"))->autoRaise());
    QCOMPARE(late->property("StyleBar").toDouble(), 1.0);
}

OC_TEST_MAIN_WITH(QApplication, TestToolbar)
#include "tst_toolbar.moc"
