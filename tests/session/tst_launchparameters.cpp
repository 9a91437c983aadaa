/*
 * Table-driven tests check how cutLaunchValues cuts a launch text into eight fields, and what
 * TextAfterSlash returns. Each cutting row gives a launch text, the eight values expected in the
 * order the column comment lists, and whether cutting completes. The rows fix down its exact
 * behaviour: keys match whatever their case, and only the first occurrence of a key counts. A key
 * may be found inside a longer key or inside another value. Every '=' is dropped from a value, and
 * a text past 32,767 characters stops the cutting.
 */
#include "LaunchParameters.h"
#include "Services.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

class TestLaunchParameters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutting_data();
    void cutting();
    void textAfterSlash_data();
    void textAfterSlash();
};

// The expected list follows the fixed order given in the column comment.
void TestLaunchParameters::cutting_data() {
    QTest::addColumn<QString>("launch");
    // extra | menu | server | database | user | password | logged | caja
    QTest::addColumn<QStringList>("expected");
    // False when an overflow gives the cutting up part way.
    QTest::addColumn<bool>("completes");

    const QString demo = QStringLiteral(
        "@Server=; @DbName=demo; @Usuario=demo; @Password=demo; @UsuarioLogeado=demo; @Caja=1;");
    QTest::newRow("demo") << demo << QStringList{"", "", "", "demo", "demo", "demo", "demo", "1"} << true;
    // Empty text leaves every field empty and still completes.
    QTest::newRow("empty") << QString() << QStringList{"", "", "", "", "", "", "", ""} << true;
    QTest::newRow("no keys at all") << QStringLiteral("hola; mundo=1;")
                                    << QStringList{"", "", "", "", "", "", "", ""} << true;
    QTest::newRow("blanks around a value")
        << QStringLiteral("@DbName= base ;") << QStringList{"", "", "", "base", "", "", "", ""} << true;
    QTest::newRow("blanks inside a value stay")
        << QStringLiteral("@DbName= mi base ;") << QStringList{"", "", "", "mi base", "", "", "", ""} << true;
    QTest::newRow("key in lower case")
        << QStringLiteral("@server=srv01;") << QStringList{"", "", "srv01", "", "", "", "", ""} << true;
    QTest::newRow("key in capitals") << QStringLiteral("@SERVER=srv01;")
                                     << QStringList{"", "", "srv01", "", "", "", "", ""} << true;
    // The last entry is taken only when a semicolon ends it, so @Caja stays empty here.
    QTest::newRow("last entry without semicolon")
        << QStringLiteral("@DbName=x; @Caja=7") << QStringList{"", "", "", "x", "", "", "", ""} << true;
    QTest::newRow("last entry with semicolon")
        << QStringLiteral("@DbName=x; @Caja=7;") << QStringList{"", "", "", "x", "", "", "", "7"} << true;
    QTest::newRow("empty extra parameter")
        << QStringLiteral("@ParametroAdicional=;") << QStringList{"", "", "", "", "", "", "", ""} << true;
    // "a=b==c" becomes "abc".
    QTest::newRow("every = removed from a password")
        << QStringLiteral("@Password=a=b==c;") << QStringList{"", "", "", "", "", "abc", "", ""} << true;
    // "@DbNamex=demo" matches the key "@DbName", and the "x" joins the value, giving "xdemo".
    QTest::newRow("text between key and = is kept")
        << QStringLiteral("@DbNamex=demo;") << QStringList{"", "", "", "xdemo", "", "", "", ""} << true;
    // "@Usuario" is also found inside "@UsuarioLogeado", and only its first occurrence counts.
    // "Logeado=pepe" up to the semicolon, with the '=' dropped, becomes "Logeadopepe".
    QTest::newRow("logged user before user")
        << QStringLiteral("@UsuarioLogeado=pepe; @Usuario=juan;")
        << QStringList{"", "", "", "", "Logeadopepe", "", "pepe", ""} << true;
    QTest::newRow("user before logged user") << QStringLiteral("@Usuario=juan; @UsuarioLogeado=pepe;")
                                             << QStringList{"", "", "", "", "juan", "", "pepe", ""} << true;
    QTest::newRow("only the first occurrence counts")
        << QStringLiteral("@DbName=uno; @DbName=dos;") << QStringList{"", "", "", "uno", "", "", "", ""}
        << true;
    // "@Caja" is first found inside the menu value, where the semicolon follows at once. The cash
    // register stays empty even though "@Caja=5" comes later.
    QTest::newRow("a key inside an earlier value")
        << QStringLiteral("@Menu=x@Caja; @Caja=5;") << QStringList{"", "x@Caja", "", "", "", "", "", ""}
        << true;
    QTest::newRow("non-ASCII text") << QStringLiteral("@Usuario=José Núñez; @Menu=Compras·OC;")
                                    << QStringList{"", "Compras·OC", "", "", "José Núñez", "", "", ""}
                                    << true;
    // A tab is kept while a trailing blank is trimmed.
    QTest::newRow("tabs are not blanks")
        << QStringLiteral("@DbName=\tdemo ;") << QStringList{"", "", "", "\tdemo", "", "", "", ""} << true;
    QTest::newRow("server with slash kept whole here")
        << QStringLiteral("@Server=SUITE/db01:5432;")
        << QStringList{"", "", "SUITE/db01:5432", "", "", "", "", ""} << true;

    // 40,000 characters, longer than 32,767.
    const QString padding(40000, QLatin1Char('x'));
    // The server is cut before the overflow; everything from the database on stays empty.
    QTest::newRow("key past 32,767") << QStringLiteral("@Server=srv;") + padding +
                                            QStringLiteral("@DbName=demo; @Caja=1;")
                                     << QStringList{"", "", "srv", "", "", "", "", ""} << false;
    QTest::newRow("value longer than 32,767")
        << QStringLiteral("@Server=srv; @DbName=") + padding + QStringLiteral("; @Caja=1;")
        << QStringList{"", "", "srv", "", "", "", "", ""} << false;
}

void TestLaunchParameters::cutting() {
    QFETCH(QString, launch);
    QFETCH(QStringList, expected);
    QFETCH(bool, completes);
    StepRunner runner(StepRunner::skipInvalidArgument());
    LaunchValues v;
    // The returned flag must match the row's; the fields are compared even when the cutting
    // stopped part way.
    QCOMPARE(cutLaunchValues(runner, launch, v), completes);
    const QStringList got{v.extraParameter, v.menu,     v.server,     v.database,
                          v.user,           v.password, v.loggedUser, v.cashRegister};
    QCOMPARE(got, expected);
}

void TestLaunchParameters::textAfterSlash_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // TextAfterSlash drops everything up to and including the first slash and returns the whole
    // text when there is none. For example "a/b/c" gives "b/c".
    QTest::newRow("no slash") << "db01"
                              << "db01";
    QTest::newRow("slash") << "SUITE/db01"
                           << "db01";
    QTest::newRow("two slashes") << "a/b/c"
                                 << "b/c";
    QTest::newRow("ending in slash") << "SUITE/"
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestLaunchParameters::textAfterSlash() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TextAfterSlash(text), expected);
}

OC_TEST_MAIN(TestLaunchParameters)
#include "tst_launchparameters.moc"
