/*
 * Gives tests a fixed process environment, throwaway SQLite fixtures, child-process runs with a
 * time limit, psql runs and a private ODBC set-up. The psql and ODBC helpers aim at the server
 * named by the OC_PG_* variables. runPsql builds on runCommand, and useOdbcDataSource on
 * useOdbcDataSources. prepareTestEnvironment and the ODBC writer change this process's
 * environment, so they affect whatever is started or loaded after them. Fixture failures end the
 * process through qFatal, command runs report problems as negative codes, and the ODBC writer
 * returns false.
 */
#include "TestSupport.h"

#include <QLocale>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include <unistd.h>

namespace octest {

void prepareTestEnvironment() {
    // Set only when unset or empty, so a platform chosen from the shell still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; /tmp itself makes it complain on every start.
        const QByteArray dir = "/tmp/runtime-" + QByteArray::number(getuid());
        // A per-user folder such as /tmp/runtime-1000 for uid 1000. mkpath also succeeds when it
        // already exists, and the permissions are reset to owner-only each time.
        QDir().mkpath(QString::fromLocal8Bit(dir));
        QFile::setPermissions(QString::fromLocal8Bit(dir),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    // From here on, every default-constructed QLocale formats numbers the same way on every
    // machine.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
}

void createSqliteDatabase(const QString& path, const QStringList& statements) {
    // A unique connection name keeps each fixture from reusing a connection an earlier call
    // registered.
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The inner scope destroys db and q before removeDatabase runs, so the connection is no
        // longer in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot create fixture %s", qPrintable(path));
        // One query runs the statements in order, and the first failure aborts the whole test
        // process with the statement and SQLite's message.
        QSqlQuery q(db);
        for (const QString& s : statements)
            if (!q.exec(s))
                qFatal("fixture statement failed: %s: %s", qPrintable(s), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Returns -1 when the program has not started within ten seconds, -2 when it was killed after
// timeoutMs, -3 when it crashed, and otherwise its own exit code. out and err are filled only when
// the process finished by itself.
int runCommand(const QString& program, const QStringList& arguments, QString* out, QString* err,
               int timeoutMs, const QStringList& extraEnvironment) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : extraEnvironment) {
        // Each extra entry is NAME=value split at the first '=', so a value may itself contain
        // '='. It replaces any inherited variable of that name.
        const qsizetype eq = kv.indexOf(QLatin1Char('='));
        env.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return -1;
    // Closing stdin lets a program that reads input see end-of-file instead of waiting until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to end before QProcess goes out of scope.
        p.waitForFinished();
        return -2;
    }
    // Output is read only after the process has ended, so each stream arrives whole.
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

int runPsql(const QStringList& args, QString* err) {
    const QStringList connection{QStringLiteral("-q"),
                                 QStringLiteral("-v"),
                                 QStringLiteral("ON_ERROR_STOP=1"),
                                 QStringLiteral("-h"),
                                 qEnvironmentVariable("OC_PG_HOST"),
                                 QStringLiteral("-p"),
                                 qEnvironmentVariable("OC_PG_PORT"),
                                 QStringLiteral("-U"),
                                 qEnvironmentVariable("OC_PG_USER")};
    // The password reaches psql through its environment rather than its argument list. The
    // five-minute limit allows for long scripts, and standard output is discarded.
    return runCommand(QStringLiteral("psql"), connection + args, nullptr, err, 300000,
                      {QStringLiteral("PGPASSWORD=") + qEnvironmentVariable("OC_PG_PASSWORD")});
}

bool useOdbcDataSource(const QString& folder, const QString& dsn, const QString& database) {
    return useOdbcDataSources(folder, database, {{dsn, QString()}});
}

bool useOdbcDataSources(const QString& folder, const QString& database,
                        const QList<std::pair<QString, QString>>& sources) {
    // Debian installs the driver under the multiarch library folder.
    QByteArray driver = "psqlodbcw.so";
    // Later candidates overwrite earlier ones, so the last path that exists wins. When none
    // exists, the bare file name is written.
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
                             "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so"})
        if (QFileInfo::exists(QString::fromLatin1(path)))
            driver = path;
    QFile inst(folder + QStringLiteral("/odbcinst.ini"));
    if (!inst.open(QIODevice::WriteOnly) ||
        inst.write("[PostgreSQL Unicode]\nDriver=" + driver + "\nCommLog=0\nDebug=0\n") < 0)
        return false;
    inst.close();
    QByteArray text;
    // Settings are appended verbatim after the Database line, so their own line breaks are what
    // separate them from the next section. The multi-argument arg fills all five places in one
    // pass, so a % in a value is not taken for a placeholder.
    for (const auto& [dsn, settings] : sources)
        text += QStringLiteral("[%1]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\nDatabase=%4\n%5")
                    .arg(dsn, qEnvironmentVariable("OC_PG_HOST"), qEnvironmentVariable("OC_PG_PORT"),
                         database, settings)
                    .toUtf8();
    QFile list(folder + QStringLiteral("/odbc.ini"));
    if (!list.open(QIODevice::WriteOnly) || list.write(text) < 0)
        return false;
    list.close();
    // The environment changes only after both files are written, so a false return leaves
    // ODBCSYSINI and ODBCINI as they were.
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    qputenv("ODBCINI", QFile::encodeName(list.fileName()));
    return true;
}

// Both functions return an empty string when their variable is unset.
QString programDir() {
    return qEnvironmentVariable("OC_PROGRAM_DIR");
}
QString sourceDir() {
    return qEnvironmentVariable("OC_SOURCE_DIR");
}

} // namespace octest
