/*
 * Tests oc::NombreReporte, which turns a report name and a station key into a report file path.
 * Each data row builds a throwaway SQLite database and a program folder of small files. It then
 * installs recording and scripted service doubles aimed at them and checks four things: the path
 * returned, the name left in the by-reference argument, any operator warning and any reported
 * errors. The resolve rows follow the search order: the registered Archivo, the report's own
 * ".rpt" file, a file named after the part before a dash, and a "Cpte" file named after the
 * voucher type's SISTEMA. The failures rows script the user's answers to database and value
 * errors, including a table created while an error is being reported. cleanup clears the services
 * after every row.
 */
#include "ReportFileResolution.h"

#include "Doubles.h"
#include "Services.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <functional>
#include <utility>

namespace {

// Rows are "NOMBRE=Archivo"; an Archivo of "<NULL>" is a NULL. "{prog}" stands for the program folder.
// Voucher types are "Codigo=SISTEMA". Files ending in "/" are created as folders.
struct Fixture {
    // Owns the temporary folder that holds both the database and the program folder, so both go
    // away when the Fixture is destroyed.
    QTemporaryDir dir;
    // Ends in "/", so expected paths such as "{prog}ordenes.rpt" expand by plain text replacement.
    QString prog;
    QString database;

    // withReports or withVouchers set to false leaves that table out, so the code's lookup against
    // it fails; report or voucher rows are only usable when their table is created.
    Fixture(const QStringList& reports, const QStringList& vouchers, const QStringList& files,
            bool withReports = true, bool withVouchers = true) {
        prog = dir.path() + QStringLiteral("/prog/");
        QDir().mkpath(prog);
        database = dir.path() + QStringLiteral("/suite.db");
        // The configuration table is always created, though no row fills it.
        QStringList statements{QStringLiteral("CREATE TABLE ta_configuracion(CLAVE TEXT, VALOR TEXT)")};
        if (withReports)
            statements << QStringLiteral(
                "CREATE TABLE TA_REPORTES(NOMBRE TEXT, Archivo TEXT, DESCRIPCION TEXT)");
        if (withVouchers)
            statements << QStringLiteral(
                "CREATE TABLE V_TA_CPTE(Codigo TEXT, DESCRIPCION TEXT, SISTEMA TEXT)");
        for (const QString& row : reports) {
            // Splits at the first '=', so "puesto1|compras|RP_OC=estacion" gives NOMBRE
            // "puesto1|compras|RP_OC" and Archivo "estacion".
            const qsizetype eq = row.indexOf(QLatin1Char('='));
            const QString archivo = row.mid(eq + 1);
            // NOMBRE is only quoted, while Archivo first has {prog} expanded and "<NUL>" turned
            // into char(0); "<NULL>" becomes a bare SQL NULL rather than a quoted text.
            statements << QStringLiteral("INSERT INTO TA_REPORTES VALUES(%1, %2, 'x')")
                              .arg(quote(row.left(eq)), archivo == QLatin1String("<NULL>")
                                                            ? QStringLiteral("NULL")
                                                            : sqlText(expand(archivo)));
        }
        for (const QString& row : vouchers) {
            const qsizetype eq = row.indexOf(QLatin1Char('='));
            statements << QStringLiteral("INSERT INTO V_TA_CPTE VALUES(%1, 'x', %2)")
                              .arg(quote(row.left(eq)), quote(row.mid(eq + 1)));
        }
        octest::createSqliteDatabase(database, statements);
        // Paths are relative to prog and parent folders are made first; an entry such as
        // "RP_OC.rpt/" makes a folder carrying a report file's name.
        for (const QString& file : files) {
            if (file.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(prog + file);
                continue;
            }
            QDir().mkpath(QFileInfo(prog + file).path());
            QFile f(prog + file);
            // Aborts the whole run, since a row whose files could not be made would test nothing.
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot create %s", qPrintable(f.fileName()));
            // Gives each file some content; the tests only rely on the file existing.
            f.write("{}");
        }
    }

    // Takes the text by value so replace works on a copy; "{prog}sub/rp_oc.RPT" becomes the
    // temporary path plus "/prog/sub/rp_oc.RPT".
    QString expand(QString text) const { return text.replace(QStringLiteral("{prog}"), prog); }
    // A text literal; "<NUL>" stands for the character of code 0.
    static QString sqlText(const QString& text) {
        // Quotes first, so the inserted "' || char(0) || '" closes and reopens the literal:
        // "x<NUL>.rpt" becomes 'x' || char(0) || '.rpt' in SQLite.
        return quote(text).replace(QStringLiteral("<NUL>"), QStringLiteral("' || char(0) || '"));
    }
    static QString quote(QString text) {
        // Doubles each single quote, so the name RP'OC is stored from the literal 'RP''OC'.
        return QLatin1Char('\'') + text.replace(QLatin1Char('\''), "''") + QLatin1Char('\'');
    }

    // Runs one statement through a second connection while the session keeps its own open; the
    // failures test uses it to create TA_REPORTES in the middle of a call.
    void runStatement(const QString& statement) const {
        // A fresh UUID name keeps this connection from replacing the default connection or any
        // other named one.
        const QString name = QUuid::createUuid().toString();
        {
            // db and q live in an inner scope so they are destroyed before removeDatabase, which
            // Qt expects when a connection is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(database);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(statement));
        }
        QSqlDatabase::removeDatabase(name);
    }
};

// Keeps the icon as well as the title and the text.
class Messages : public octest::RecordingMessages {
public:
    // Filled in the same order as the recorded messages, so icons[0] belongs to the first warning.
    QList<Icon> icons;
    // Keeps the icon, then lets the base class record the title and text that the tests compare as
    // "title|text".
    void showMessage(const QString& title, const QString& text, Icon icon) override {
        icons << icon;
        RecordingMessages::showMessage(title, text, icon);
    }
};

// The scripted error answers, with something to do when the error is reported (the user fixing
// the fault before pressing Retry).
class Utilities : public octest::ScriptedUtilities {
public:
    // Runs at most once: std::exchange clears it before the call, so later reports in the same row
    // do nothing extra.
    std::function<void()> onReport;
    // The hook runs before the scripted answer is returned, so a change it makes is already in the
    // database when an answer of 4 repeats the step.
    short ReportError(const oc::ServiceError& error, const QVariant& context) override {
        if (onReport)
            std::exchange(onReport, nullptr)();
        return ScriptedUtilities::ReportError(error, context);
    }
};

// Pointers to the doubles after oc::Services has taken ownership of them; the tests use them only
// to script answers and read what was recorded.
struct Installed {
    Utilities* utilities;
    Messages* messages;
};

// The pointers are taken before the unique_ptrs are moved into Services. The session is opened on
// the fixture database last, once all doubles are in place.
Installed install(const Fixture& fixture) {
    oc::Services::setProgramFolder(fixture.prog);
    auto utilities = std::make_unique<Utilities>();
    auto messages = std::make_unique<Messages>();
    Installed installed{utilities.get(), messages.get()};
    oc::Services::set(std::move(utilities));
    // The explicit conversions to the interface types pick the matching Services::set overload.
    oc::Services::set(std::unique_ptr<oc::UserMessages>(std::move(messages)));
    oc::Services::set(std::unique_ptr<oc::Workstation>(std::make_unique<octest::FakeWorkstation>()));
    oc::DataSession& session = oc::Services::dataSession();
    session.setDatabaseName(fixture.database);
    session.Open(true, 3, QString());
    return installed;
}

// Built from the path the call returned, so the check also proves the warning names exactly that
// path; the "|" matches how the recorded title and text are joined.
QString warningFor(const QString& path) {
    return QStringLiteral("Aviso al Operador|No se encuentra el Archivo ") + path +
           QStringLiteral(" por favor verifique la configuración de Reportes");
}

} // namespace

class TestReportFileResolution : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, so the next install starts with no services and no program folder
    // left over.
    void cleanup() {
        oc::Services::reset();
        oc::Services::setProgramFolder(QString());
    }

    // nameAfter is what the name argument holds after the call, because NombreReporte may rewrite
    // it; warned means exactly one message, the warningFor(result) text.
    void resolve_data() {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("vouchers");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stationKey");
        QTest::addColumn<QString>("expected"); // the path returned
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("nameAfter");

        // A non-blank key: the rows that use it expect the plain row and an unchanged name.
        const QString station = QStringLiteral("PUESTO1|COMPRAS");
        const QStringList none;

        // The registered full path wins over RP_OC.rpt, which also exists, and its upper-case
        // extension is kept.
        QTest::newRow("full path with upper-case extension")
            << QStringList{"RP_OC={prog}sub/rp_oc.RPT"} << none << QStringList{"sub/rp_oc.RPT", "RP_OC.rpt"}
            << "RP_OC" << station << "{prog}sub/rp_oc.RPT" << false << "RP_OC";
        // A bare Archivo gets the program folder in front and ".rpt" after: "ordenes" becomes
        // "{prog}ordenes.rpt".
        QTest::newRow("bare name gets folder and extension")
            << QStringList{"RP_OC=ordenes"} << none << QStringList{"ordenes.rpt"} << "RP_OC" << station
            << "{prog}ordenes.rpt" << false << "RP_OC";
        // A registered file that is missing is returned with a warning; neither RP_OC.rpt nor the
        // voucher file is tried.
        QTest::newRow("missing registered file warns, no fallback")
            << QStringList{"RP_OC={prog}falta.rpt"} << QStringList{"RP_OC=Compras"}
            << QStringList{"RP_OC.rpt", "CpteCompras.RPT"} << "RP_OC" << station << "{prog}falta.rpt" << true
            << "RP_OC";
        // An empty Archivo and a missing row both lead to "{prog}RP_OC.rpt".
        QTest::newRow("empty Archivo: the report's own file")
            << QStringList{"RP_OC="} << none << QStringList{"RP_OC.rpt"} << "RP_OC" << station
            << "{prog}RP_OC.rpt" << false << "RP_OC";
        QTest::newRow("no row: the report's own file") << none << none << QStringList{"RP_OC.rpt"} << "RP_OC"
                                                       << station << "{prog}RP_OC.rpt" << false << "RP_OC";
        QTest::newRow("own file found in any letter case")
            << none << none << QStringList{"rp_oc.RPT"} << "RP_OC" << station << "{prog}rp_oc.RPT" << false
            << "RP_OC";
        // A key of "  " counts as blank: the row named with the lower-cased station,
        // "puesto1|compras|RP_OC", wins and the name comes back in that form.
        QTest::newRow("blank station key: the station's row first")
            << QStringList{"puesto1|compras|RP_OC=estacion", "RP_OC=general"} << none
            << QStringList{"estacion.rpt", "general.rpt"} << "RP_OC"
            << "  "
            << "{prog}estacion.rpt" << false << "puesto1|compras|RP_OC";
        // The station-prefixed name is still handed back even when only the plain row matched.
        QTest::newRow("blank station key, no station row: the plain row")
            << QStringList{"RP_OC=general"} << none << QStringList{"general.rpt"} << "RP_OC"
            << ""
            << "{prog}general.rpt" << false << "puesto1|compras|RP_OC";
        QTest::newRow("station key given: the plain row")
            << QStringList{"puesto1|compras|RP_OC=estacion", "RP_OC=general"} << none
            << QStringList{"estacion.rpt", "general.rpt"} << "RP_OC" << station << "{prog}general.rpt"
            << false << "RP_OC";
        // The quote is matched as part of the name and is not treated as SQL.
        QTest::newRow("name with a quote is just a name")
            << QStringList{"RP'OC=cotizacion"} << none << QStringList{"cotizacion.rpt"} << "RP'OC" << station
            << "{prog}cotizacion.rpt" << false << "RP'OC";

        // The last resort
        QTest::newRow("FC-A: voucher type file") << none << none << QStringList{"FC.RPT"} << "FC-A" << station
                                                 << "{prog}FC.RPT" << false << "FC-A";
        // The text before '-' names the file with ".RPT": "FCA-B" gives FCA.RPT even though FC.RPT
        // exists too.
        QTest::newRow("FCA-B: voucher type file")
            << none << none << QStringList{"FCA.RPT", "FC.RPT"} << "FCA-B" << station << "{prog}FCA.RPT"
            << false << "FCA-B";
        // When the dash file is missing, the row expects "{prog}.rpt" with a warning; the voucher
        // row and CpteCompras.RPT are not used.
        QTest::newRow("FC-A without its voucher type file")
            << none << QStringList{"FC-A=Compras"} << QStringList{"CpteCompras.RPT"} << "FC-A" << station
            << "{prog}.rpt" << true << "FC-A";
        // Nothing after the dash sends the name to the voucher lookup, though FCA.RPT exists.
        QTest::newRow("FCA- goes to the voucher lookup")
            << none << QStringList{"FCA-=Compras"} << QStringList{"FCA.RPT", "CpteCompras.RPT"} << "FCA-"
            << station << "{prog}CpteCompras.RPT" << false << "FCA-";
        // SISTEMA "compras" still leads to the file CpteCompras.RPT.
        QTest::newRow("purchases voucher type, any letter case")
            << none << QStringList{"FC=compras"} << QStringList{"CpteCompras.RPT"} << "FC" << station
            << "{prog}CpteCompras.RPT" << false << "FC";
        // The code is matched whatever its letter case: "rp_oc_fccore" finds RP_OC_FCCore.
        QTest::newRow("voucher code stored in another letter case")
            << none << QStringList{"rp_oc_fccore=Compras"} << QStringList{"CpteCompras.RPT"} << "RP_OC_FCCore"
            << station << "{prog}CpteCompras.RPT" << false << "RP_OC_FCCore";
        // The Cpte path is returned with a warning when that file is absent.
        QTest::newRow("purchases voucher type, file missing")
            << none << QStringList{"FC=Compras"} << none << "FC" << station << "{prog}CpteCompras.RPT" << true
            << "FC";
        // The folder named RP_OC.rpt does not count as the report's file, and no CpteVentas file
        // exists. The row expects "{prog}.rpt" with a warning even though a file of that name is
        // present.
        QTest::newRow("everything missing")
            << QStringList{"RP_OC="} << QStringList{"RP_OC=Ventas"} << QStringList{".rpt", "RP_OC.rpt/"}
            << "RP_OC" << station << "{prog}.rpt" << true << "RP_OC";
        // "*" stays literal: a.rpt would match it as a pattern, yet the path is returned unchanged
        // and warned about.
        QTest::newRow("no wildcard in a registered path")
            << QStringList{"RP_OC={prog}*.rpt"} << none << QStringList{"a.rpt"} << "RP_OC" << station
            << "{prog}*.rpt" << true << "RP_OC";
    }

    // Checks that the session opened before testing, so a setup failure is not mistaken for a
    // resolution result.
    void resolve() {
        QFETCH(QStringList, reports);
        QFETCH(QStringList, vouchers);
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QString, stationKey);
        QFETCH(QString, expected);
        QFETCH(bool, warned);
        QFETCH(QString, nameAfter);

        const Fixture fixture(reports, vouchers, files);
        const Installed installed = install(fixture);
        QVERIFY(oc::Services::dataSession().IsOpen());

        QString reportName = name;
        const QString result = oc::NombreReporte(reportName, stationKey);
        QCOMPARE(result, fixture.expand(expected));
        QCOMPARE(reportName, nameAfter);
        // With warned false, the check also proves that nothing at all was shown.
        QCOMPARE(installed.messages->shown, warned ? QStringList{warningFor(result)} : QStringList{});
        if (warned)
            QVERIFY(installed.messages->icons.value(0) == oc::UserMessages::Icon::Critical);
        // Every resolve row expects the whole search to finish without a single reported error.
        QCOMPARE(installed.utilities->reports, QStringList{});
    }

    // The user's answer to a failure: 4 repeats the step, 5 goes on, anything else returns what is
    // held at that moment without the checks that follow.
    void failures_data() {
        QTest::addColumn<bool>("withReports");
        QTest::addColumn<bool>("withVouchers");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<short>>("answers");
        QTest::addColumn<bool>("fixOnFirstReport"); // the user creates TA_REPORTES before answering
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QStringList>("errors"); // "number|context" as reported

        // Each recorded error is "number|context"; every failure row expects the context
        // "NombreReporte$".
        const QString context = QStringLiteral("|NombreReporte$");
        const QString db = QString::number(oc::ServiceError::DatabaseError) + context;
        const QString closed = QString::number(oc::ServiceError::ObjectClosed) + context;
        // The NULL-Archivo rows expect error number 94, written here as a literal.
        const QString null = QStringLiteral("94") + context;
        const QStringList rpOc{"RP_OC.rpt"};

        // Answer 3 on the failed query returns an empty path with no warning.
        QTest::newRow("query fails, give up") << false << true << QStringList{} << rpOc << "RP_OC"
                                              << QList<short>{3} << false << "" << false << QStringList{db};
        // Answering 5 lets every later step run; each of them then reports ObjectClosed, four
        // reports in all. The result falls back to the report's own file.
        QTest::newRow("query fails, ignore every step")
            << false << true << QStringList{} << rpOc << "RP_OC" << QList<short>{5} << false
            << "{prog}RP_OC.rpt" << false << QStringList{db, closed, closed, closed};
        // TA_REPORTES is created during the first report, so answer 4 repeats the query
        // successfully; 3 is never used and only one error is recorded.
        QTest::newRow("query fails, retry after the fix")
            << false << true << QStringList{} << rpOc << "RP_OC" << QList<short>{4, 3} << true
            << "{prog}RP_OC.rpt" << false << QStringList{db};
        // With 5 a NULL Archivo is treated like an empty one and leads to the report's own file.
        QTest::newRow("NULL Archivo, ignore: the report's own file")
            << true << true << QStringList{"RP_OC=<NULL>"} << rpOc << "RP_OC" << QList<short>{5} << false
            << "{prog}RP_OC.rpt" << false << QStringList{null};
        QTest::newRow("NULL Archivo, give up")
            << true << true << QStringList{"RP_OC=<NULL>"} << rpOc << "RP_OC" << QList<short>{3} << false
            << "" << false << QStringList{null};
        // TA_REPORTES exists but V_TA_CPTE does not; giving up returns "{prog}RP_OC.rpt"
        // unchecked, with no file and no warning.
        QTest::newRow("voucher lookup fails, give up: the path held")
            << true << false << QStringList{} << QStringList{} << "RP_OC" << QList<short>{3} << false
            << "{prog}RP_OC.rpt" << false << QStringList{db};
        // Going on after the voucher error leaves nothing found: "{prog}.rpt" with a warning.
        QTest::newRow("voucher lookup fails, ignore: nothing found")
            << true << false << QStringList{} << QStringList{} << "RP_OC" << QList<short>{5} << false
            << "{prog}.rpt" << true << QStringList{db};
        // An Archivo holding the character of code 0 reports BadFileName; with 5 that path, code 0
        // included, is returned and warned about.
        QTest::newRow("padding character in the registered path, ignore: warned")
            << true << true << QStringList{"RP_OC={prog}x<NUL>.rpt"} << rpOc << "RP_OC" << QList<short>{5}
            << false << QStringLiteral("{prog}x") + QChar(0) + QStringLiteral(".rpt") << true
            << QStringList{QString::number(oc::ServiceError::BadFileName) + context};
    }

    void failures() {
        QFETCH(bool, withReports);
        QFETCH(bool, withVouchers);
        QFETCH(QStringList, reports);
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QList<short>, answers);
        QFETCH(bool, fixOnFirstReport);
        QFETCH(QString, expected);
        QFETCH(bool, warned);
        QFETCH(QStringList, errors);

        // Failure rows insert no voucher rows; withVouchers only decides whether V_TA_CPTE exists.
        const Fixture fixture(reports, {}, files, withReports, withVouchers);
        const Installed installed = install(fixture);
        installed.utilities->answers = answers;
        if (fixOnFirstReport)
            installed.utilities->onReport = [&] {
                fixture.runStatement(QStringLiteral("CREATE TABLE TA_REPORTES(NOMBRE TEXT, Archivo TEXT)"));
            };

        QString reportName = name;
        // Uses a non-blank station key, so no station-prefixed row is involved.
        const QString result = oc::NombreReporte(reportName, QStringLiteral("PUESTO1|COMPRAS"));
        QCOMPARE(result, fixture.expand(expected));
        QCOMPARE(installed.utilities->reports, errors);
        QCOMPARE(installed.messages->shown, warned ? QStringList{warningFor(result)} : QStringList{});
    }
};

OC_TEST_MAIN(TestReportFileResolution)
#include "tst_reportfileresolution.moc"
