// The generar-demo command: its options, its refusal to overwrite, no half file after an
// interruption, and the PostgreSQL script loading into a real server with the same data.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// The program under test is looked up beside the test binaries.
QString generator() {
    return octest::programDir() + QStringLiteral("/generar-demo");
}

// Hidden files and folders are listed too, so a leftover dot-file or temporary folder makes an
// "empty folder" check fail. Name order makes the lists comparable.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A PostgreSQL database for the script to load into. When the test command has started a server
// (OC_PG_HOST and friends), a database of our own is made on it and dropped afterwards; otherwise
// a server of its own is started in a temporary folder, reached only through a socket there, so it
// clashes with nothing else on the machine. As root that server runs as the "postgres" account,
// since the server refuses to run as root.
class TestServer {
public:
    // The OC_PG_* variables take precedence over starting a local server. If neither path gives a
    // server, m_ready stays false and m_why holds the reason for the skip.
    TestServer() {
        if (!qEnvironmentVariableIsEmpty("OC_PG_HOST")) {
            m_connection = {"-h", qEnvironmentVariable("OC_PG_HOST"),
                            "-p", qEnvironmentVariable("OC_PG_PORT"),
                            "-U", qEnvironmentVariable("OC_PG_USER")};
            m_environment = {QStringLiteral("PGPASSWORD=") + qEnvironmentVariable("OC_PG_PASSWORD")};
            m_adminDatabase = qEnvironmentVariable("OC_PG_DATABASE");
        } else if (!startOwnServer()) {
            return;
        }
        // The name is "oc_demo_" plus 12 hex digits of a UUID: lower-case and unquoted, so it is a
        // valid identifier, and unique enough that parallel runs on a shared server do not
        // collide.
        m_database = QStringLiteral("oc_demo_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_ready = psqlOn(m_adminDatabase, {"-c", QStringLiteral("CREATE DATABASE %1").arg(m_database)});
    }
    // The database is dropped while the server is still running. The server is then stopped in the
    // body, before the member m_dir and its data folder are destroyed. "immediate" skips a clean
    // shutdown because the data is thrown away.
    ~TestServer() {
        if (m_ready)
            psqlOn(m_adminDatabase, {"-c", QStringLiteral("DROP DATABASE %1").arg(m_database)});
        if (m_started)
            server("pg_ctl", {"-D", m_dir.filePath(QStringLiteral("data")), "-m", "immediate", "stop"});
    }

    bool ready() const { return m_ready; }
    QString why() const { return m_why; }

    // Runs psql on the test's database.
    bool psql(const QStringList& args, QString* out = nullptr) { return psqlOn(m_database, args, out); }

private:
    // -X ignores any psqlrc, -q suppresses notices, and ON_ERROR_STOP makes the first failing
    // statement end psql with a nonzero code. The 300,000 ms limit gives loading the whole script
    // five minutes. m_why keeps only the latest failure.
    bool psqlOn(const QString& database, const QStringList& args, QString* out = nullptr) {
        QString err;
        const int rc = octest::runCommand(
            QStringLiteral("psql"),
            m_connection + QStringList{"-d", database, "-X", "-q", "-v", "ON_ERROR_STOP=1"} + args, out, &err,
            300000, m_environment);
        if (rc != 0)
            m_why = QStringLiteral("psql failed (%1): %2").arg(rc).arg(err);
        return rc == 0;
    }

    // initdb is taken from PATH, or else from the last version folder, in name order, under
    // /usr/lib/postgresql. pg_ctl is then expected in the same bin folder.
    bool startOwnServer() {
        QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        if (initdb.isEmpty()) {
            const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql"))
                                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            if (!found.isEmpty())
                initdb = QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(found.last());
        }
        if (initdb.isEmpty() || !QFile::exists(initdb)) {
            m_why = QStringLiteral("initdb not installed");
            return false;
        }
        m_bin = QFileInfo(initdb).absolutePath();
        // The server refuses to run as root, so the temporary folder is handed to the postgres
        // account, and later tools are run as that account through runuser.
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                m_why = QStringLiteral("running as root without a postgres account");
                return false;
            }
            if (::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                m_why = QStringLiteral("cannot hand the folder to postgres");
                return false;
            }
            m_asPostgres = true;
        }
        const QString data = m_dir.filePath(QStringLiteral("data"));
        // Trust authentication, a C locale and --no-sync keep the throwaway cluster quick to
        // create and free of passwords.
        if (!server("initdb",
                    {"-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C", "--no-sync"}))
            return false;
        // -w waits until the server accepts connections. -k puts the socket in the temporary
        // folder, an empty listen_addresses opens no TCP port, and -F turns off fsync. Passing
        // that folder to -h makes psql use the socket.
        if (!server("pg_ctl", {"-D", data, "-l", m_dir.filePath(QStringLiteral("server.log")), "-w", "-o",
                               QStringLiteral("-k %1 -c listen_addresses= -F").arg(m_dir.path()), "start"}))
            return false;
        m_started = true;
        m_connection = {"-h", m_dir.path(), "-U", "postgres"};
        m_adminDatabase = QStringLiteral("postgres");
        return true;
    }

    // Both standard error and standard output go into m_why, since initdb and pg_ctl can report
    // problems on either.
    bool server(const char* tool, const QStringList& args) {
        QString program = m_bin + QLatin1Char('/') + QLatin1String(tool);
        QStringList all = args;
        if (m_asPostgres) {
            all = QStringList{"-u", "postgres", "--", program} + args;
            program = QStringLiteral("runuser");
        }
        QString out, err;
        const int rc = octest::runCommand(program, all, &out, &err);
        if (rc != 0)
            m_why = QStringLiteral("%1 failed (%2): %3").arg(QLatin1String(tool)).arg(rc).arg(err + out);
        return rc == 0;
    }

    // m_dir is declared first, so it is destroyed last, after every other member.
    QTemporaryDir m_dir;
    QString m_bin;
    QString m_why;
    QStringList m_connection;
    QStringList m_environment;
    QString m_adminDatabase;
    QString m_database;
    bool m_asPostgres = false;
    bool m_started = false;
    bool m_ready = false;
};

} // namespace

class TestGenerarDemo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every documented option must appear in the --help output.
    void help() {
        QString out;
        QCOMPARE(octest::runCommand(generator(), {"--help"}, &out), 0);
        for (const char* option :
             {"--ordenes", "--salida", "--reemplazar", "--semilla", "--formato", "--desde", "--hasta"})
            QVERIFY2(out.contains(QLatin1String(option)), option);
    }

    // Bad input is refused before anything is written.
    void badOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("too few orders") << QStringList{"--ordenes", "999"};
        QTest::newRow("too many orders") << QStringList{"--ordenes", "1000001"};
        QTest::newRow("orders not a number") << QStringList{"--ordenes", "mil"};
        QTest::newRow("orders with trailing text") << QStringList{"--ordenes", "1000x"};
        QTest::newRow("missing value") << QStringList{"--ordenes"};
        QTest::newRow("negative seed") << QStringList{"--semilla", "-1"};
        QTest::newRow("impossible date") << QStringList{"--desde", "2025-02-29"};
        QTest::newRow("date in another form") << QStringList{"--hasta", "31/12/2026"};
        QTest::newRow("reversed span") << QStringList{"--desde", "2026-01-01", "--hasta", "2025-12-31"};
        QTest::newRow("unknown format") << QStringList{"--formato", "excel"};
        QTest::newRow("unknown option") << QStringList{"--cantidad", "10"};
        QTest::newRow("sqlite to standard output") << QStringList{"--salida", "-"};
    }
    // Each bad argument must end with exit code 2 and a message on standard error. The folder must
    // stay empty, which also shows that "--salida -" was not accepted for a binary SQLite file.
    void badOptions() {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        // Run inside the empty folder so a wrongly accepted default output would show up there.
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(generator(), args);
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!QString::fromUtf8(p.readAllStandardError()).trimmed().isEmpty());
        QCOMPARE(entries(dir.path()), QStringList());
    }

    void refusesToOverwrite_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    // Without --reemplazar, the run must fail, name that option in its message, keep the user's
    // bytes and leave no temporary file beside them. With --reemplazar, the same file is replaced:
    // the head is either the SQLite header or a script beginning with an SQL comment, and it is
    // still the only entry.
    void refusesToOverwrite() {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.out"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("datos del usuario");
        }
        const QStringList args{"--ordenes", "1000", "--formato", format, "--salida", path};
        QString out, err;
        QVERIFY(octest::runCommand(generator(), args, &out, &err) != 0);
        QVERIFY2(err.contains(QStringLiteral("--reemplazar")), qPrintable(err));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("datos del usuario"));
        kept.close();
        QCOMPARE(entries(dir.path()), QStringList{"demo.out"});

        QCOMPARE(octest::runCommand(generator(), args + QStringList{"--reemplazar"}, &out, &err), 0);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray head = kept.read(16);
        QVERIFY2(format == "sqlite" ? head.startsWith("SQLite format 3") : head.startsWith("-- "),
                 head.constData());
        QCOMPARE(entries(dir.path()), QStringList{"demo.out"});
    }

    // A run stopped halfway leaves neither the final name nor its temporary file behind.
    void interruptedRunLeavesNothing() {
        QTemporaryDir dir;
        QProcess p;
        p.start(generator(), {"--ordenes", "1000000", "--salida", dir.filePath(QStringLiteral("grande.db"))});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!entries(dir.path()).isEmpty() || p.state() == QProcess::NotRunning, 20000);
        QVERIFY2(p.state() == QProcess::Running, "the generator finished before it could be stopped");
        p.terminate(); // SIGTERM
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // Both outputs use the same order count and the default seed, so the server and the SQLite
    // file must hold the same data. Sums are compared as whole cents in BIGINT, so the two
    // engines' float formatting cannot differ.
    void postgresqlScriptLoads() {
        TestServer server;
        if (!server.ready())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server for the test: ") + server.why()));
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("demo.sql"));
        const QString sqlite = dir.filePath(QStringLiteral("demo.db"));
        QCOMPARE(octest::runCommand(generator(),
                                    {"--ordenes", "1000", "--formato", "postgresql", "--salida", script}),
                 0);
        QCOMPARE(octest::runCommand(generator(), {"--ordenes", "1000", "--salida", sqlite}), 0);
        QVERIFY2(server.psql({"-f", script}), qPrintable(server.why()));

        // Both databases must say the same thing: counts, exact sums in cents, and texts with
        // quotes and accents that COPY must carry unchanged.
        const QStringList checks = {
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC'",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE NROFORM_DMR <> ''",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'FC' AND CORE = 1 AND IDCPTE_NC IS NULL",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE GARANTIA = 1",
            "SELECT CAST(ROUND(SUM(TOTAL) * 100) AS BIGINT) FROM C_MV_CPTE",
            "SELECT CAST(ROUND(SUM(IMPORTE_CORE) * 100) AS BIGINT) FROM C_MV_CPTE",
            "SELECT CAST(ROUND(SUM(CANTIDAD_RECIBIDA) * 100) AS BIGINT) FROM C_MV_CPTEINSUMOS",
            "SELECT MIN(Fecha) || ' ' || MAX(Fecha) FROM C_MV_CPTE",
            "SELECT RAZON_SOCIAL FROM VT_PROVEEDORES WHERE CODIGO = 'P007'",
            "SELECT VALOR FROM ta_configuracion WHERE CLAVE = 'Calle'",
            "SELECT VALOR FROM ta_configuracion WHERE CLAVE = 'Localidad'",
            "SELECT DESCRIPCION FROM V_MA_ARTICULOS WHERE DESCRIPCION LIKE '%\"%' ORDER BY IDARTICULO LIMIT "
            "1",
            "SELECT COUNT(*) FROM TA_REPORTES WHERE Archivo = ''",
        };
        // The connection lives in an inner block, so its QSqlDatabase handle is gone before
        // removeDatabase.
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(sqlite);
            QVERIFY(db.open());
            for (const QString& sql : checks) {
                QSqlQuery q(db);
                QVERIFY2(q.exec(sql) && q.next(), qPrintable(sql));
                QString fromServer;
                // -A -t prints unaligned output without headers, so trimming leaves exactly the
                // value, comparable with SQLite's text form.
                QVERIFY2(server.psql({"-A", "-t", "-c", sql}, &fromServer), qPrintable(server.why()));
                QCOMPARE(fromServer.trimmed(), q.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(connection);

        // The server's planner reaches narrow date ranges through the index as well.
        QString plan;
        QVERIFY(server.psql({"-A", "-t", "-c",
                             "EXPLAIN SELECT * FROM C_MV_CPTE WHERE Fecha BETWEEN '2025-03-01' AND "
                             "'2025-03-03'"},
                            &plan));
        // PostgreSQL folds unquoted identifiers to lower case. The prefix accepts any of the
        // C_MV_CPTE indexes.
        QVERIFY2(plan.contains(QStringLiteral("ix_c_mv_cpte_")), qPrintable(plan));
    }
};

OC_TEST_MAIN(TestGenerarDemo)
#include "tst_generardemo.moc"
