// The program as the suite starts it: a session that cannot open ends it before any window, with
// one line saying why, and the password never appears anywhere.
#include "TestSupport.h"

#include <QtTest>

class TestProgramStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionThatDoesNotOpen_data();
    void sessionThatDoesNotOpen();
};

static const QString Sentinel = QStringLiteral("Zx9-CLAVE-CENTINELA");

void TestProgramStart::sessionThatDoesNotOpen_data() {
    QTest::addColumn<QString>("setup");    // what to put where the database should be
    QTest::addColumn<QString>("database"); // @DbName
    QTest::addColumn<QString>("reason");   // part of the message
    QTest::newRow("missing file") << ""
                                  << "no_existe_nunca"
                                  << "no existe el archivo";
    QTest::newRow("a folder") << "folder"
                              << "carpeta"
                              << "no es un archivo";
    QTest::newRow("not a database") << "garbage"
                                    << "basura"
                                    << "basura";
    QTest::newRow("no database named") << ""
                                       << ""
                                       << "no indica ninguna base de datos";
}

void TestProgramStart::sessionThatDoesNotOpen() {
    QFETCH(QString, setup);
    QFETCH(QString, database);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString name = database;
    if (setup == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(dir.filePath(database)));
        name = dir.filePath(database);
    } else if (setup == QLatin1String("garbage")) {
        QFile f(dir.filePath(database + QStringLiteral(".db")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x7f'));
        name = f.fileName();
    }
    const QString launch =
        QStringLiteral("@Server=; @DbName=%1; @Usuario=ana; @Password=%2; @Caja=1;").arg(name, Sentinel);
    QString out, err;
    const int status = octest::runCommand(octest::programDir() + QStringLiteral("/ordenes-compra"), {launch},
                                          &out, &err, 60000, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    QCOMPARE(status, 1);
    QVERIFY2(err.contains(reason), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("No se pudo abrir la base de datos")), qPrintable(err));
    QCOMPARE(err.count(QStringLiteral("No se pudo abrir")), 1); // said once
    QVERIFY(!out.contains(Sentinel));
    QVERIFY(!err.contains(Sentinel));
    // Nothing was created in place of the missing database.
    QVERIFY(!QFileInfo::exists(octest::programDir() + QStringLiteral("/no_existe_nunca.db")));
}

OC_TEST_MAIN(TestProgramStart)
#include "tst_programstart.moc"
