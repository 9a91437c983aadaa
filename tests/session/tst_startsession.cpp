/*
 * Drives StartSession end to end against recording doubles held in Services. It then checks the
 * calls logged on the data session, the fields left in modGlobal, the files written into the
 * program folder and any status passed to the end-program handler. Before each test, init empties
 * the temporary program folder and calls install, so the doubles, the globals and the handler
 * start fresh. A test that needs a different double swaps one in through Services::set before
 * calling StartSession. Data-driven cases cover how the server value picks the open mode and how
 * the station's INI section sets the toolbar style.
 */
#include "Doubles.h"
#include "ModGlobal.h"
#include "Services.h"
#include "StartSession.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;
using namespace octest;

namespace {

// A workstation whose first name fails with the given error number.
class FailingWorkstation : public FakeWorkstation {
public:
    // Error number thrown by PrimaryName. Tests set 5 for the case where StartSession passes over
    // the failing step, and 75 for the case where it returns quietly.
    int number = 5;
    // Throws on every call, so any start-up step that asks for the primary name fails with the
    // chosen number before it can set StationKey.
    QString PrimaryName() override {
        throw ServiceError(number, QStringLiteral("falla"), QStringLiteral("test"));
    }
};

} // namespace

class TestStartSession : public QObject {
    Q_OBJECT
private:
    // One folder serves the whole test object. init empties and recreates it before each test, so
    // a catalogue or INI file never carries over.
    QTemporaryDir m_dir;
    // Non-owning pointers to the doubles handed to Services in install. They let tests read the
    // logs and preset state after ownership has moved.
    RecordingDataSession* m_session = nullptr;
    RecordingReportEngine* m_engine = nullptr;
    // Statuses that StartSession passed to the end-program handler; empty means start-up never
    // asked to end the program.
    QList<int> m_ended;

    // Services and modGlobal are reset first so nothing from the previous test survives. The
    // program folder is set before StartSession uses it for the engine folder, the catalogue and
    // the INI. The unwritable-folder test also calls this directly to make the catalogue write
    // fail.
    void install(const QString& folder) {
        Services::reset();
        resetModGlobal();
        Services::setProgramFolder(folder);
        auto session = std::make_unique<RecordingDataSession>();
        m_session = session.get();
        Services::set(std::move(session));
        auto engine = std::make_unique<RecordingReportEngine>();
        m_engine = engine.get();
        Services::set(std::move(engine));
        Services::set(std::make_unique<FakeWorkstation>());
        Services::set(std::make_unique<RecordingMessages>());
        m_ended.clear();
        // Records the status instead of ending the process, so a failed open can be checked
        // without stopping the test run.
        setEndProgramHandler([this](int status) { m_ended << status; });
    }

    // The log of the session set-up only: what happened on the data session.
    QStringList sessionCalls() const {
        QStringList calls = m_session->log;
        // How often StartSession asks IsOpen is not part of the checked sequence, so those entries
        // are dropped before comparing.
        calls.removeAll(QStringLiteral("IsOpen"));
        return calls;
    }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        // removeRecursively deletes the folder itself, so mkpath recreates it empty at the same
        // path.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        install(m_dir.path());
    }
    void cleanupTestCase() {
        Services::reset();
        // Clears the handler so nothing can call back into the lambda that captures this test
        // object.
        setEndProgramHandler({});
    }

    void opensTheSessionFromTheLaunchString() {
        StartSession(QStringLiteral(
            "@Server=; @DbName=demo; @Usuario=ana; @Password=clave; @UsuarioLogeado=ana; @Caja=3;"));
        // With an empty server the first Open argument is true. The names are set before Open and
        // the timeout after it. Then the config table is probed for its CLAVE column.
        QCOMPARE(sessionCalls().mid(0, 7),
                 (QStringList{"UserName=ana", "DatabaseName=demo", "Password=clave",
                              "ServerName=", "Open(true,3,'')", "CommandTimeout=360",
                              "ColumnExists(ta_configuracion,clave)"}));
        QVERIFY(m_ended.isEmpty());
        const ModGlobal& g = modGlobal();
        // Built as "DSN=<database>; UID=<user>; PWD=<password>" from the launch values demo, ana
        // and clave.
        QCOMPARE(g.ReportConnectionString, QStringLiteral("DSN=demo; UID=ana; PWD=clave"));
        QCOMPARE(g.StationKey, QStringLiteral("PUESTO1|COMPRAS"));
        QCOMPARE(g.LoggedUser, QStringLiteral("ana"));
        QCOMPARE(g.CashRegister, QStringLiteral("3"));
        QCOMPARE(g.ToolbarStyle, QVariant(1.0));
        // Start-up services: engine folder, lookup connection, catalogue written, settings loaded.
        const QString folder = m_dir.path() + QLatin1Char('/');
        QCOMPARE(m_engine->folder, folder);
        QCOMPARE(Services::lookupService().ConnectionString(), QStringLiteral("Driver=Test"));
        QVERIFY(Services::lookupService().Enabled());
        QCOMPARE(Services::lookupService().CatalogueFile(), folder + QStringLiteral("consultas.cvn"));
        // 8414 bytes is the full catalogue that tst_lookupcatalogue checks byte by byte, so it was
        // written here because the folder started empty.
        QCOMPARE(QFileInfo(folder + QStringLiteral("consultas.cvn")).size(), qint64(8414));
        QVERIFY(g.SettingsLoaded);
        QCOMPARE(g.ConfigTable, QStringLiteral("ta_configuracion"));
    }

    // Only a blank or absent server sets the first Open argument to true. "SUITE/" still opens
    // with false even though the name it yields is empty, so the flag follows the raw value, not
    // the derived name. A value with a slash keeps only what follows it.
    void serverValue_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("open");
        QTest::newRow("no server") << ""
                                   << ""
                                   << "Open(true,3,'')";
        QTest::newRow("blank server") << "   "
                                      << ""
                                      << "Open(true,3,'')";
        QTest::newRow("plain host") << "db01"
                                    << "db01"
                                    << "Open(false,3,'')";
        QTest::newRow("part after the slash") << "SUITE/db01:5433"
                                              << "db01:5433"
                                              << "Open(false,3,'')";
        QTest::newRow("ending in slash") << "SUITE/"
                                         << ""
                                         << "Open(false,3,'')";
    }
    void serverValue() {
        QFETCH(QString, server);
        QFETCH(QString, serverName);
        QFETCH(QString, open);
        StartSession(QStringLiteral("@Server=%1; @DbName=demo;").arg(server));
        QVERIFY(m_session->log.contains(QStringLiteral("ServerName=") + serverName));
        QVERIFY(m_session->log.contains(open));
    }

    // Both the parameter and modGlobal().CommandLine are empty, so every name is set empty. The
    // session refuses to open, so StartSession ends the program with status 1 and stops before the
    // connection string and the report engine folder are set.
    void emptyCommandLineEndsTheProgramWhenTheSessionDoesNotOpen() {
        m_session->opensOnOpen = false;
        modGlobal().CommandLine.clear();
        StartSession(QString());
        QCOMPARE(sessionCalls(),
                 (QStringList{"UserName=", "DatabaseName=", "Password=", "ServerName=", "Open(true,3,'')"}));
        QCOMPARE(m_ended, QList<int>{1});
        QVERIFY(modGlobal().ReportConnectionString.isEmpty());
        QVERIFY(m_engine->folder.isEmpty());
    }

    // An empty parameter makes StartSession read its keys from modGlobal().CommandLine instead.
    void emptyParametersMeanTheCommandLine() {
        modGlobal().CommandLine = QStringLiteral("@DbName=desde_linea;");
        StartSession(QString());
        QVERIFY(m_session->log.contains(QStringLiteral("DatabaseName=desde_linea")));
        QVERIFY(m_ended.isEmpty());
    }

    // When the session is already open, the launch values are not applied and the session is not
    // reopened. The report connection string is built from the open session's own database, user
    // and password.
    void sessionAlreadyOpenIgnoresTheLaunchString() {
        m_session->open = true;
        m_session->database = QStringLiteral("abierta");
        m_session->user = QStringLiteral("u");
        m_session->password = QStringLiteral("p");
        StartSession(QStringLiteral("@DbName=otra; @Usuario=x;"));
        QVERIFY(!m_session->log.join(' ').contains(QStringLiteral("Open(")));
        QVERIFY(!m_session->log.join(' ').contains(QStringLiteral("DatabaseName=")));
        QVERIFY(!m_session->log.join(' ').contains(QStringLiteral("CommandTimeout")));
        QCOMPARE(modGlobal().ReportConnectionString, QStringLiteral("DSN=abierta; UID=u; PWD=p"));
    }

    // "x" holds no keys and the open session has no database name, so the settings step is
    // skipped. Both colours keep what the session set-up assigned, and SettingsLoaded stays false.
    void emptyDatabaseNameSkipsTheSettings() {
        m_session->open = true;
        StartSession(QStringLiteral("x"));
        QCOMPARE(modGlobal().ReportConnectionString, QStringLiteral("DSN=; UID=; PWD="));
        QVERIFY(!m_session->log.join(' ').contains(QStringLiteral("ColumnExists")));
        QCOMPARE(modGlobal().BackgroundColour, 16777215);
        QCOMPARE(modGlobal().TextColour, 0);
        QVERIFY(!modGlobal().SettingsLoaded);
    }

    // With number 5 the failing workstation step is passed over: StationKey stays empty, yet the
    // session still opens and the connection string is built.
    void invalidArgumentIsPassedOver() {
        auto ws = std::make_unique<FailingWorkstation>();
        ws->number = 5;
        Services::set(std::move(ws));
        StartSession(QStringLiteral("@DbName=demo;"));
        QVERIFY(modGlobal().StationKey.isEmpty()); // the failing step left it as it was
        QVERIFY(m_session->log.contains(QStringLiteral("Open(true,3,'')")));
        QCOMPARE(modGlobal().ReportConnectionString, QStringLiteral("DSN=demo; UID=; PWD="));
    }

    // With number 75 StartSession returns at the workstation step, which comes before any call on
    // the data session. The log stays empty, no message is shown, the program is not ended and the
    // toolbar style is never set.
    void anyOtherErrorEndsTheProcedureQuietly() {
        auto ws = std::make_unique<FailingWorkstation>();
        ws->number = 75;
        Services::set(std::move(ws));
        StartSession(QStringLiteral("@DbName=demo;"));
        QVERIFY(m_session->log.isEmpty());
        QVERIFY(m_ended.isEmpty());
        QCOMPARE(modGlobal().BackgroundColour, 16777215); // steps before the failure ran
        QVERIFY(modGlobal().ToolbarStyle.isNull());
        auto* messages = dynamic_cast<RecordingMessages*>(&Services::messages());
        QVERIFY(messages && messages->shown.isEmpty());
    }

    void overflowInTheLaunchStringEndsTheProcedure() {
        // 40000 blanks plus the 13 characters of "@DbName=demo;" make the 40.013 in the message,
        // past the 32.767 limit. The key therefore lies beyond what is read.
        StartSession(QString(40000, QLatin1Char(' ')) + QStringLiteral("@DbName=demo;"));
        QVERIFY(!m_session->log.join(' ').contains(QStringLiteral("Open(")));
        QVERIFY(m_ended.isEmpty());
        // Nothing is shown here, but why start-up stopped is kept for the window and the batch
        // command to tell.
        QVERIFY(dynamic_cast<RecordingMessages&>(Services::messages()).shown.isEmpty());
        QCOMPARE(
            modGlobal().StartSessionFailure,
            QStringLiteral("la línea de inicio es demasiado larga (40.013 caracteres): sólo se leen claves y "
                           "valores dentro de los primeros 32.767 caracteres."));
    }

    // The file is CN000pr.INI in the program folder. The section and the key name both match in
    // any letter case, and blanks around the equals sign are allowed. A missing file, section or
    // key leaves 1.0, "2x" gives its leading number 2, and text with no leading number gives 0.
    void toolbarStyleFromTheStationSection_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<double>("style");
        QTest::newRow("no INI file") << QString() << 1.0;
        QTest::newRow("key missing") << "[PUESTO1|COMPRAS]\nOtra=3\n" << 1.0;
        QTest::newRow("flat off") << "[puesto1|compras]\nFlatToolbars = 0\n" << 0.0;
        QTest::newRow("leading number") << "[PUESTO1|COMPRAS]\nflattoolbars=2x\n" << 2.0;
        QTest::newRow("not a number") << "[PUESTO1|COMPRAS]\nFlatToolbars=si\n" << 0.0;
        QTest::newRow("other station") << "[OTRO|PUESTO]\nFlatToolbars=0\n" << 1.0;
    }
    void toolbarStyleFromTheStationSection() {
        QFETCH(QString, ini);
        QFETCH(double, style);
        if (!ini.isNull()) {
            QFile f(m_dir.filePath(QStringLiteral("CN000pr.INI")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini.toLatin1());
        }
        StartSession(QStringLiteral("@DbName=demo;"));
        // The style is always stored as a double, whatever the INI held.
        QCOMPARE(modGlobal().ToolbarStyle.typeId(), QMetaType::Double);
        QCOMPARE(modGlobal().ToolbarStyle.toDouble(), style);
    }

    // An existing catalogue is kept as it is, even when its content is not a catalogue, and the
    // settings still load afterwards.
    void existingCatalogueIsLeftUntouched() {
        const QString path = m_dir.filePath(QStringLiteral("consultas.cvn"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("lo que sea");
        f.close();
        StartSession(QStringLiteral("@DbName=demo;"));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("lo que sea"));
        QVERIFY(modGlobal().SettingsLoaded);
    }

    void catalogueThatCannotBeWrittenEndsBeforeTheSettings() {
        // /proc refuses new files even to root: a program folder nobody can write.
        install(QStringLiteral("/proc/oc-carpeta-inexistente/"));
        StartSession(QStringLiteral("@DbName=demo;"));
        // The catalogue write comes after the command timeout and before the CLAVE probe. Its
        // failure stops start-up there without ending the program.
        QVERIFY(m_session->log.contains(QStringLiteral("CommandTimeout=360")));
        QVERIFY(!m_session->log.join(' ').contains(QStringLiteral("ColumnExists")));
        QVERIFY(!modGlobal().SettingsLoaded);
        QVERIFY(m_ended.isEmpty());
    }
};

OC_TEST_MAIN(TestStartSession)
#include "tst_startsession.moc"
