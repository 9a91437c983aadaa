#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

namespace octest {

// Pins the locale to Spanish (Argentina, whose number grouping Qt gets right) and sets
// QT_QPA_PLATFORM=offscreen when no platform is chosen, so tests read the same on every machine
// and widget tests run without a display. Call first thing in main (see OC_TEST_MAIN).
void prepareTestEnvironment();

// Creates a SQLite file at `path` and runs the statements on it (one per element).
void createSqliteDatabase(const QString& path, const QStringList& statements);

// Runs a shell command; returns its exit status and fills standard output and error.
int runCommand(const QString& program, const QStringList& arguments, QString* out = nullptr,
               QString* err = nullptr, int timeoutMs = 120000, const QStringList& extraEnvironment = {});

// Runs psql on the test server that ./test starts (OC_PG_HOST, OC_PG_PORT, OC_PG_USER, with
// OC_PG_PASSWORD handed over in PGPASSWORD), quiet and stopping at the first error; `args` add the
// database and what to run. Returns psql's exit status and fills its standard error.
int runPsql(const QStringList& args, QString* err = nullptr);

// A private ODBC set-up in `folder` for the test server: the psqlODBC driver registered as
// "PostgreSQL Unicode" without its per-connection log files, and the data source `dsn` on the
// server's database `database`; ODBCSYSINI and ODBCINI point at it. False when a file cannot be
// written.
bool useOdbcDataSource(const QString& folder, const QString& dsn, const QString& database);
// The same with several data sources on `database`: each a name and "Key=value" lines added to its
// section. (The ODBC library keeps what it read of the files: write every data source a test
// process needs at once.)
bool useOdbcDataSources(const QString& folder, const QString& database,
                        const QList<std::pair<QString, QString>>& sources);

// The program folder of the build (build/bin), and the source tree.
QString programDir();
QString sourceDir();

} // namespace octest

// A test main that prepares the environment first. Widget tests pass QApplication.
#define OC_TEST_MAIN_WITH(AppClass, TestObject)                                                              \
    int main(int argc, char* argv[]) {                                                                       \
        octest::prepareTestEnvironment();                                                                    \
        AppClass app(argc, argv);                                                                            \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
#define OC_TEST_MAIN(TestObject) OC_TEST_MAIN_WITH(QCoreApplication, TestObject)
