// The report engine on a small database of its own: the selection formulas the form builds select
// the right rows, assignments reach the report, groups add up, pages count right, the highlight marks
// exactly the warranty orders, files come out typed and whole, and bad input gives one clear message.

#include "DataSession.h"
#include "PreparedReport.h"
#include "ReportEngineImpl.h"
#include "ReportOutput.h"
#include "ReportRun.h"
#include "ReportTestKit.h"
#include "Services.h"
#include "TestSupport.h"
#include "ValueText.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oc::report;

namespace {

// The order-type criterion the form sends for orders only. Rows below append it after their own
// clauses, which end in "AND ".
const QString OcOnly = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC'  AND "
                                      "TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC' ");

// Captures what the code under test writes to one of the standard streams.
class CapturedStream {
public:
    explicit CapturedStream(FILE* stream) : m_stream(stream), m_fd(fileno(stream)) {
        // Flushing first sends anything already buffered to the real stream before the descriptor
        // is pointed at the file.
        std::fflush(m_stream);
        // Keeps a duplicate of the original descriptor, so restore can put it back after dup2 has
        // replaced it.
        m_saved = dup(m_fd);
        m_file.open();
        // From here until restore, every write to the stream's descriptor lands in the temporary
        // file, including writes that bypass the C stream.
        dup2(m_file.handle(), m_fd);
    }
    // Restores the stream even when a test returns early through a failed check without calling
    // text().
    ~CapturedStream() { restore(); }
    // Restores before reading, so later output, such as a failing check's message, reaches the
    // real stream. A second call reads the same file again.
    QString text() {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore() {
        // m_saved is -1 once restored, so restore runs at most once and the destructor after
        // text() does nothing.
        if (m_saved < 0)
            return;
        // Flushes what the code under test left buffered into the file before the descriptor is
        // switched back.
        std::fflush(m_stream);
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }
    FILE* m_stream;
    int m_fd;
    // Holds the duplicate of the original descriptor while capturing; -1 means not capturing.
    int m_saved = -1;
    QTemporaryFile m_file;
};

// Takes the write permission off a folder, for this process as for a user who does not own it:
// when the tests run as root, this thread also gives up, while the guard lives, root's power to write
// where permissions say no (threads it starts meanwhile inherit that).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder) : m_folder(folder) {
        // Read and search for everyone, write for no one, so a new file in the folder is refused
        // by permissions.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // Version 3 takes two data structs, one per 32 capability bits. A pid of 0 means the
        // calling thread.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        // If the capabilities cannot be read, nothing is lowered and m_lowered stays false. The
        // folder stays read-only only for users without the override, which holds() lets the test
        // detect.
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // A copy is changed, so m_saved keeps the original set for the destructor to put back.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Chooses the struct and bit for the capability. CAP_DAC_OVERRIDE is 1, so it clears bit 1
        // of the first struct's effective set. Permitted is left alone, which lets the destructor
        // raise it again.
        lowered[CAP_DAC_OVERRIDE / 32].effective &= ~(1u << (CAP_DAC_OVERRIDE % 32));
        // Only a successful capset marks the capability as lowered; the destructor restores
        // capabilities only in that case.
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    // Restores capabilities before permissions: write access is put back on a folder whose owner
    // the process may no longer match once the override is gone.
    ~ReadOnlyFolder() {
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
        // Write is given back to the owner only. The QTemporaryDir holding the folder can then
        // delete it.
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether the folder now refuses a new file, as the case needs.
    bool holds() const {
        // Tries to create a file inside the folder. A refused open is what the test wants.
        QFile probe(QDir(m_folder).filePath(QStringLiteral("prueba")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        // An open that succeeded means the folder still takes files; the probe is removed so it
        // does not show up in later folder listings.
        probe.remove();
        return false;
    }

private:
    QString m_folder;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// Sets environment variables for as long as it lives ("NAME=value"; "NAME" alone unsets one).
class ScopedEnvironment {
public:
    // Each setting is applied in order, and the earlier state of each name is saved before it
    // changes.
    explicit ScopedEnvironment(const QStringList& settings) {
        for (const QString& setting : settings) {
            // The part before the first '=' is the name; a setting with no '=' gives the whole
            // text.
            const QByteArray name = setting.section(u'=', 0, 0).toUtf8();
            // Records both the value and whether the variable existed, so an unset variable goes
            // back to unset rather than to an empty value.
            m_saved.append({name, qgetenv(name.constData()), qEnvironmentVariableIsSet(name.constData())});
            // Takes everything after the first '=', so a value may itself contain '=' or be empty.
            if (setting.contains(u'='))
                qputenv(name.constData(), setting.section(u'=', 1).toUtf8());
            else
                qunsetenv(name.constData());
        }
    }
    ~ScopedEnvironment() {
        // Puts back each saved state in the order the settings were given.
        for (const Saved& s : std::as_const(m_saved)) {
            if (s.wasSet)
                qputenv(s.name.constData(), s.value);
            else
                qunsetenv(s.name.constData());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

// Records each message as "title|text" so tests can compare whole messages as strings. It answers
// error questions without asking anyone and reports itself as not interactive.
struct RecordingMessages : oc::UserMessages {
    QStringList shown;
    void showMessage(const QString& title, const QString& text, Icon) override {
        shown << title + u'|' + text;
    }
    // Returns a fixed answer; tests using this class do not depend on which choice it stands for.
    short askAboutError(const oc::ServiceError&, const QString&) override { return 3; }
    bool interactive() const override { return false; }
};

} // namespace

// Fills a small SQLite database once and reads it back through a separate "engine-check"
// connection to compute what each report should contain. Cases cover selection translation,
// assignments, rendering, the three output formats, file naming, failures and destinations, and
// share only m_dir, m_db and that connection.
class TestReportEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;

    // Returns the first column of the first row, for COUNT(*) queries. A failing query stops the
    // run through qFatal.
    qint64 count(const QString& sql) const {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("engine-check"));
        QSqlQuery q(db);
        if (!q.exec(sql) || !q.next())
            qFatal("check query failed: %s", qPrintable(sql));
        return q.value(0).toLongLong();
    }

    // Counts the rows the engine itself would read. It opens the report's own connection and runs
    // its row SQL with its bound values, so translation of the selection is tested apart from
    // rendering.
    qint64 rowsOf(const PreparedReport& report) const {
        ReportConnection connection(report);
        QSqlQuery q(connection.database());
        execReportQuery(q, report.rowSql, report.rowBinds, report);
        qint64 n = 0;
        while (q.next())
            ++n;
        return n;
    }

    // The orders report most cases use. Its file is found through the test kit.
    static QString rpOc() { return reporttest::shippedReport(QStringLiteral("RP_OC.rpt")); }

private Q_SLOTS:
    // Fixture rows are built as SQL texts and handed to the kit, which creates the schema and runs
    // them. Counts used throughout: 180 generated orders plus 2 odd-supplier orders give 182 of
    // type OC, and 6 more vouchers give 188 in C_MV_CPTE.
    void initTestCase() {
        m_db = m_dir.filePath(QStringLiteral("fixture.db"));
        QStringList rows;
        rows << QStringLiteral("INSERT INTO MA_PROVEEDORES (CODIGO, RAZON_SOCIAL) VALUES "
                               "('P001', 'Alfa S.A.'), ('P002', 'Beta Hnos.'), ('P003', 'Gamma S.R.L.'), "
                               "('Q''01', 'Distribuidora O''Brien')");
        // 180 orders over January and February 2026, every 7th under warranty; amounts with cents.
        for (int i = 1; i <= 180; ++i) {
            // i % 3 + 1 spreads orders over the first three suppliers: i = 1 gives P002, i = 3
            // gives P001. P002 and P003 together get 120 orders, P001 gets 60.
            const QString supplier = QStringLiteral("P00%1").arg(i % 3 + 1);
            // Day offsets run from 0 to 58 past the first of January, so every generated order
            // falls in January or February.
            const QDate date = QDate(2026, 1, 1).addDays(i % 59);
            // Odd i is approved. Multiples of 7 (7 to 175) are the 25 warranty orders. Order i has
            // NUMERO 1000 + i and TOTAL i * 1000.25 + 0.5, so i = 1 gives 1001 and 1000.75.
            rows << QStringLiteral(
                        "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, APROBADO, GARANTIA, "
                        "TOTAL) VALUES (%1, 'OC', %2, '%3', '%4', %5, %6, %7)")
                        .arg(i)
                        .arg(1000 + i)
                        .arg(date.toString(Qt::ISODate), supplier)
                        .arg(i % 2)
                        .arg(i % 7 == 0 ? 1 : 0)
                        .arg(QString::number(i * 1000.25 + 0.5, 'f', 2));
            // One line per order with quantity 2, received 1, price 10 and amount 20. Only
            // multiples of 10 get a DMR number, 18 lines in all; the others get an empty text, not
            // NULL.
            rows << QStringLiteral(
                        "INSERT INTO C_MV_CPTEINSUMOS (IDCPTE, RENGLON, IDARTICULO, DESCRIPCION, CANTIDAD, "
                        "CANTIDAD_RECIBIDA, PRECIO, IMPORTE, NROFORM_DMR) VALUES (%1, 1, 'A0001', 'Filtro', "
                        "2, 1, 10, 20, '%2')")
                        .arg(i)
                        .arg(i % 10 == 0 ? QStringLiteral("DMR-%1").arg(i) : QString());
        }
        // Two orders for the supplier whose code holds a quote. One falls outside the generated
        // dates, in March.
        rows << QStringLiteral(
            "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, TOTAL) VALUES "
            "(501, 'OC', 1501, '2026-01-15', 'Q''01', 10), (502, 'OC', 1502, '2026-03-02', 'Q''01', 20)");
        // Invoices: the order-type criterion must leave them out; three CORE ones wait for their note.
        rows << QStringLiteral(
            "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, CORE, IMPORTE_CORE, "
            "IDCPTE_NC, TOTAL) VALUES (601, 'FC', 1, '2026-01-10', 'P001', 1, 15, NULL, 100), "
            "(602, 'FC', 2, '2026-01-11', 'P002', 1, 25, NULL, 200), "
            "(603, 'FC', 3, '2026-01-12', 'P001', 1, 35, NULL, 300), "
            "(604, 'FC', 4, '2026-01-13', 'P001', 1, 45, 605, 400), "
            "(605, 'NC', 5, '2026-01-20', 'P001', 0, 0, NULL, 45), "
            "(606, 'FC', 6, '2026-01-21', 'P003', 0, 0, NULL, 500)");
        // The kit is trusted to create the tables and indexes the plan tests below look for.
        reporttest::createSchemaDatabase(m_db, rows);
        // The check connection is opened after the data exists and stays open until
        // cleanupTestCase.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("engine-check"));
        db.setDatabaseName(m_db);
        QVERIFY(db.open());
    }

    void cleanupTestCase() {
        QSqlDatabase::database(QStringLiteral("engine-check")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("engine-check"));
    }

    // The formulas the selection builder and the form produce select the rows SQL says they should.
    void selectionSelectsRows_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("expectedSql");

        // An empty selection adds no filter: all 188 vouchers, invoices and notes included.
        QTest::newRow("no ranges: every voucher")
            << "RP_OC.rpt" << QString() << "SELECT COUNT(*) FROM C_MV_CPTE";
        // Only the 182 OC vouchers; the 6 invoices and notes must be left out.
        QTest::newRow("order type only")
            << "RP_OC.rpt" << OcOnly << "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC'";
        // Both bounds are inclusive, as BETWEEN is in the expected SQL. The order with a quoted
        // supplier code falls on the lower bound.
        QTest::newRow("dates, both ends included")
            << "RP_OC.rpt"
            << QStringLiteral(
                   "{C_MV_CPTE.Fecha} >= Date(2026,01,15)  AND {C_MV_CPTE.Fecha} <= Date(2026,02,01)  AND ") +
                   OcOnly
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND Fecha BETWEEN '2026-01-15' AND "
               "'2026-02-01'";
        QTest::newRow("upper date only")
            << "RP_OC.rpt" << QStringLiteral("{C_MV_CPTE.Fecha} <= Date(2026,01,05) ")
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE Fecha <= '2026-01-05'";
        // Trimmed text bounds on supplier codes: with order type, 120 orders of P002 and P003.
        QTest::newRow("supplier range")
            << "RP_OC.rpt"
            << QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) >= 'P002'  AND "
                              "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) <= 'P003'  AND ") +
                   OcOnly
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND Proveedor IN ('P002', 'P003')";
        // The doubled quote in the selection must reach SQL as one quote, matching exactly the two
        // orders of that supplier.
        QTest::newRow("supplier code with a doubled quote")
            << "RP_OC.rpt"
            << QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) >= 'Q''01'  AND "
                              "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) <= 'Q''01' ")
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE Proveedor = 'Q''01'";
        // A lower-case pattern with '*' must behave like LIKE 'P00%': all 180 orders plus the 6
        // invoices and notes, 186 rows, and neither order of the quoted supplier.
        QTest::newRow("supplier pattern")
            << "RP_OC.rpt" << QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) LIKE 'p00*' ")
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE Proveedor LIKE 'P00%'";
        // Function names, keywords and the compared text in lower case must still select as
        // written in upper case.
        QTest::newRow("letter case of keywords and texts")
            << "RP_OC.rpt"
            << QStringLiteral(
                   "trimleft(trimright({C_MV_CPTE.TC})) = 'oc' and {C_MV_CPTE.Fecha} >= date(2026,2,1)")
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND Fecha >= '2026-02-01'";
        // Against the DMR report the clause must select its 18 lines that carry a DMR number. That
        // report's rows are lines, not orders.
        QTest::newRow("DMR clause alone (leading blank)")
            << "informes/RP_OC_DMR.rpt" << QStringLiteral(" TRIM({C_MV_CPTEINSUMOS.NROFORM_DMR}) <> ''")
            << "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE NROFORM_DMR <> ''";
        // Supplier P001 and a DMR number: i divisible by both 3 and 10, so 6 lines.
        QTest::newRow("supplier and DMR clause")
            << "informes/RP_OC_DMR.rpt"
            << QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) >= 'P001'  AND "
                              "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) <= 'P001'  AND  "
                              "TRIM({C_MV_CPTEINSUMOS.NROFORM_DMR}) <> ''")
            << "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS L JOIN C_MV_CPTE C ON C.IDCPTE = L.IDCPTE WHERE "
               "L.NROFORM_DMR <> '' AND C.Proveedor = 'P001'";
        // The report keeps its own filter and adds the selection. Among the pending CORE invoices,
        // two have a date on or after the bound.
        QTest::newRow("CORE invoices pending: the report's own filter")
            << "RP_OC_FCCore.rpt" << QStringLiteral("{C_MV_CPTE.Fecha} >= Date(2026,01,11) ")
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'FC' AND CORE = 1 AND IDCPTE_NC IS NULL AND Fecha "
               ">= "
               "'2026-01-11'";
        // A selection that matches nothing must give 0 rows rather than an error at this stage.
        QTest::newRow("nothing matches")
            << "RP_OC.rpt" << QStringLiteral("{C_MV_CPTE.Fecha} >= Date(2030,01,01) ")
            << "SELECT COUNT(*) FROM C_MV_CPTE WHERE Fecha >= '2030-01-01'";
    }
    void selectionSelectsRows() {
        QFETCH(QString, report);
        QFETCH(QString, selection);
        QFETCH(QString, expectedSql);
        const auto prepared = reporttest::prepare(reporttest::shippedReport(report), selection, m_db);
        // Compares the engine's count with the SQL answer, so a translation that widens or narrows
        // the selection fails here.
        QCOMPARE(rowsOf(*prepared), count(expectedSql));
    }

    // Each row names a field the report's query cannot resolve; the error must repeat it as
    // written.
    void fieldTheQueryLacks_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown column") << "{C_MV_CPTE.NOEXISTE} = 1"
                                        << "{C_MV_CPTE.NOEXISTE}";
        QTest::newRow("table not in the query") << "{MA_ARTICULOS.DESCRIPCION} = 'x'"
                                                << "{MA_ARTICULOS.DESCRIPCION}";
        // The orders report selects by its lines' columns, and by those only.
        QTest::newRow("unknown column of the lines") << "{C_MV_CPTEINSUMOS.NOEXISTE} = 1"
                                                     << "{C_MV_CPTEINSUMOS.NOEXISTE}";
    }
    void fieldTheQueryLacks() {
        QFETCH(QString, selection);
        QFETCH(QString, named);
        // Preparing must throw; returning normally means the unknown field was accepted.
        try {
            reporttest::prepare(rpOc(), selection, m_db);
            QFAIL("accepted");
        } catch (const oc::ServiceError& e) {
            // The message must name both the field and the report file, so a user can tell which
            // report and which formula went wrong.
            QVERIFY2(e.description().contains(named), qPrintable(e.description()));
            QVERIFY2(e.description().contains(QStringLiteral("RP_OC.rpt")), qPrintable(e.description()));
        }
    }

    // For the orders report, grouping shows as active groups and highlighting as highlightActive.
    // The address is the Direccion formula's text. An empty warning means nothing may be written
    // to standard error.
    void assignments_data() {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("warning");

        // With no assignment both switches are off and Direccion is empty text.
        QTest::newRow("defaults") << QStringList() << false << false << ""
                                  << "";
        QTest::newRow("with blanks") << QStringList{"AgruparPorProveedor = '-1'", "ResaltarGarantias = '-1'"}
                                     << true << true << ""
                                     << "";
        QTest::newRow("without blanks")
            << QStringList{"AgruparPorProveedor='-1'", "ResaltarGarantias='0'"} << true << false << ""
            << "";
        QTest::newRow("name in another letter case")
            << QStringList{"agruparporproveedor='-1'"} << true << false << ""
            << "";
        // An empty entry is skipped; the assignment after it still applies.
        QTest::newRow("empty text is no assignment")
            << QStringList{"", "AgruparPorProveedor='-1'"} << true << false << ""
            << "";
        // Two assignments to one name: the later '0' turns grouping back off.
        QTest::newRow("later wins") << QStringList{"AgruparPorProveedor='-1'", "AgruparPorProveedor='0'"}
                                    << false << false << ""
                                    << "";
        // An unknown name only warns on standard error and does not stop the assignments after it.
        QTest::newRow("undeclared formula ignored")
            << QStringList{"Inexistente='1'", "ResaltarGarantias='-1'"} << false << true << ""
            << "no tiene la fórmula «Inexistente»";
        // A doubled quote inside the value is read as one.
        QTest::newRow("quote doubled")
            << QStringList{"Direccion = 'Av. O''Higgins 1450'"} << false << false << "Av. O'Higgins 1450"
            << "";
        // A lone quote inside the value must give the same text as the doubled form.
        QTest::newRow("quote as the suite sends it")
            << QStringList{"Direccion = 'Av. O'Higgins 1450'"} << false << false << "Av. O'Higgins 1450"
            << "";
    }
    void assignments() {
        QFETCH(QStringList, assignments);
        QFETCH(bool, grouped);
        QFETCH(bool, highlighted);
        QFETCH(QString, address);
        QFETCH(QString, warning);
        // Captures warnings printed while preparing; the capture starts before prepare so nothing
        // is missed.
        CapturedStream err(stderr);
        const auto report = reporttest::prepare(rpOc(), OcOnly, m_db, assignments);
        // Reading restores standard error before any check, so failure output is not swallowed by
        // the capture.
        const QString written = err.text();
        // Grouping is judged by whether any group is active, not by a flag.
        QCOMPARE(!report->activeGroups.isEmpty(), grouped);
        QCOMPARE(report->highlightActive, highlighted);
        QCOMPARE(report->formulaText(QStringLiteral("Direccion")), address);
        // With no warning expected, any output at all fails the row, which catches stray warnings
        // too.
        if (warning.isEmpty())
            QVERIFY2(written.isEmpty(), qPrintable(written));
        else
            QVERIFY2(written.contains(warning), qPrintable(written));
    }

    // Turns on both highlighting and grouping, so marked rows also appear inside supplier groups.
    void highlightMarksExactlyTheWarrantyOrders() {
        const auto report = reporttest::prepare(
            rpOc(), OcOnly, m_db,
            {QStringLiteral("ResaltarGarantias='-1'"), QStringLiteral("AgruparPorProveedor='-1'")});
        const auto result = reporttest::render(*report);
        // Compares fills by the definition's own highlight color, so the check does not depend on
        // which color a report file chooses.
        const QRgb marked = report->definition.highlight->background.rgba();
        // Collects the text of every cell inside a highlight fill whose box starts within 30 units
        // of the fill's left edge, that is, the first column.
        QSet<QString> highlighted;
        for (const auto& page : result->canvas.pages)
            for (const auto& [rect, color] : page.fills)
                if (color == marked)
                    for (const auto& t : page.texts)
                        if (rect.contains(t.box.center()) && t.box.left() < rect.left() + 30)
                            highlighted << t.text; // the order number, first column
        QSet<QString> expected;
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("engine-check")));
        // The 25 warranty orders of the fixture, by number. A set on both sides makes the
        // comparison ignore order and page.
        q.exec(QStringLiteral("SELECT NUMERO FROM C_MV_CPTE WHERE TC = 'OC' AND GARANTIA = 1"));
        while (q.next())
            expected << q.value(0).toString();
        // Without warranty orders in the fixture an empty highlight would pass unnoticed.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(highlighted, expected);

        // With '0' the highlight must be off altogether, not merely draw nothing.
        const auto plain =
            reporttest::prepare(rpOc(), OcOnly, m_db, {QStringLiteral("ResaltarGarantias='0'")});
        QVERIFY(!plain->highlightActive);
    }

    // Every supplier's subtotal and count, added up, give the report's total, which is SQL's.
    void subtotalsAddUpToTheTotal() {
        // Grouped by supplier; the fixture's orders spread over four suppliers.
        const auto report =
            reporttest::prepare(rpOc(), OcOnly, m_db, {QStringLiteral("AgruparPorProveedor='-1'")});
        const auto result = reporttest::render(*report);
        // The number of pages drawn must equal the number used in "de M", or the footers would
        // lie.
        QCOMPARE(result->drawnPages, result->countedPages);
        qint64 sum = 0, counted = 0, total = -1, totalCount = -1;
        // Captures a printed count such as "(órdenes: 1.234)". The dots are grouping separators
        // and are removed before parsing.
        const QRegularExpression countIn(QStringLiteral("\\((?:órdenes): ([0-9.]+)\\)"));
        for (int p = 0; p < result->canvas.pages.size(); ++p)
            for (const auto& line : result->canvas.lines(p)) {
                const QString label = line.first().text;
                const auto m = countIn.match(label);
                if (label.startsWith(QStringLiteral("Subtotal"))) {
                    // The amount is the last text on the line, read back from its printed form
                    // into the same fixed-point scale the engine uses.
                    sum += reporttest::parsePrinted(line.last().text);
                    // A label without a count leaves the capture empty, which parses as 0 and
                    // makes the counts disagree.
                    counted += m.captured(1).remove(u'.').toLongLong();
                } else if (label.startsWith(QStringLiteral("Total general"))) {
                    total = reporttest::parsePrinted(line.last().text);
                    totalCount = m.captured(1).remove(u'.').toLongLong();
                }
            }
        // Subtotals must add up to the total exactly. Fixed-point values make an exact comparison
        // possible.
        QCOMPARE(sum, total);
        QCOMPARE(counted, totalCount);
        // The total counts all 182 OC orders.
        QCOMPARE(totalCount, count(QStringLiteral("SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC'")));
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("engine-check")));
        q.exec(QStringLiteral("SELECT SUM(TOTAL) FROM C_MV_CPTE WHERE TC = 'OC'"));
        q.next();
        // SQL's sum is 1000.25 × 16290 + 180 × 0.5 + 10 + 20 = 16294192.5, converted to the same
        // fixed scale as the printed total.
        QCOMPARE(total, *toFixed(q.value(0)));
    }

    // Groups that run over a page break: "Página N de M" on each page, M the real count.
    void pageNumbersWhenGroupsBreakPages() {
        // Grouping makes groups run over page breaks, which is what this case needs.
        const auto report =
            reporttest::prepare(rpOc(), OcOnly, m_db, {QStringLiteral("AgruparPorProveedor='-1'")});
        const QString pdf = m_dir.filePath(QStringLiteral("paginas.pdf"));
        QVERIFY(writePdf(*report, pdf));
        const int pages = reporttest::pdfPages(pdf);
        // At least three pages, so there is a middle page whose footer differs from both the first
        // and the last.
        QVERIFY(pages >= 3);
        bool continued = false;
        for (int p = 1; p <= pages; ++p) {
            const QString text = reporttest::pdfText(pdf, p);
            // Extracts each page on its own, so every footer is checked on its own page, not just
            // somewhere in the file.
            QVERIFY2(text.contains(QStringLiteral("Página %1 de %2").arg(p).arg(pages)),
                     qPrintable(text.right(300)));
            // At least one page must show a group carried over from the page before.
            continued = continued || text.contains(QStringLiteral("(continuación)"));
        }
        QVERIFY(continued);
    }

    // A two-day range is narrow enough that a search through a date index is expected rather than
    // a table scan.
    void narrowDateRangeUsesTheIndex() {
        const auto report = reporttest::prepare(
            rpOc(),
            QStringLiteral(
                "{C_MV_CPTE.Fecha} >= Date(2026,01,05)  AND {C_MV_CPTE.Fecha} <= Date(2026,01,06)  AND ") +
                OcOnly,
            m_db);
        ReportConnection connection(*report);
        QSqlQuery q(connection.database());
        // Plans the exact statement the report runs, with its bound values, so the plan is the one
        // the engine gets.
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + report->rowSql));
        for (const QVariant& v : report->rowBinds)
            q.addBindValue(v);
        QVERIFY(q.exec());
        QStringList plan;
        while (q.next())
            plan << q.value(3).toString();
        // Accepts either an index on the date alone or on order type and date.
        QVERIFY2(plan.join(u'\n').contains(QRegularExpression(QStringLiteral("SEARCH C_MV_CPTE USING INDEX "
                                                                             "IX_C_MV_CPTE_(TC_)?Fecha"))),
                 qPrintable(plan.join(u'\n')));
    }

    // An article range on the orders report asks, per order, for a line in range: through the index
    // on the lines' order, never a scan of all lines per order.
    void articleRangeSearchesTheOrdersLines() {
        // A criterion on a line column in the orders report, where rows are orders and not lines.
        const auto report = reporttest::prepare(
            rpOc(),
            QStringLiteral("TrimLeft(TrimRight({C_MV_CPTEINSUMOS.IDARTICULO})) >= 'A0100'  AND ") + OcOnly,
            m_db);
        // The line criterion must become an EXISTS subquery over the lines under the alias
        // OC_LINEA, not a join that would repeat an order once per line.
        QVERIFY2(report->whereSql.contains(QStringLiteral("EXISTS (SELECT 1 FROM C_MV_CPTEINSUMOS OC_LINEA")),
                 qPrintable(report->whereSql));
        ReportConnection connection(*report);
        QSqlQuery q(connection.database());
        QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + report->rowSql));
        for (const QVariant& v : report->rowBinds)
            q.addBindValue(v);
        QVERIFY(q.exec());
        QStringList plan;
        while (q.next())
            plan << q.value(3).toString();
        // Within the subquery the lines must be found through the index on their order id.
        QVERIFY2(plan.join(u'\n').contains(
                     QStringLiteral("SEARCH OC_LINEA USING INDEX IX_C_MV_CPTEINSUMOS_IDCPTE")),
                 qPrintable(plan.join(u'\n')));
    }

    // Narrows to order 1001, i = 1 in the fixture, so row 2 of the sheet is known cell by cell.
    void excelCellsAreTyped() {
        const auto report =
            reporttest::prepare(rpOc(), QStringLiteral("{C_MV_CPTE.NUMERO} = 1001  AND ") + OcOnly, m_db,
                                {QStringLiteral("ResaltarGarantias='-1'")});
        const QString xlsx = m_dir.filePath(QStringLiteral("ordenes.xlsx"));
        QVERIFY(writeXlsx(*report, xlsx, nullptr, ExcelLayout::PlainTable));
        const QString sheet = reporttest::xlsxPart(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(!sheet.isEmpty());
        // Order 1001 of 2026-01-02: number, date serial 46024, text supplier, amount 1000,75.
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("engine-check")));
        q.exec(QStringLiteral("SELECT NUMERO, TOTAL FROM C_MV_CPTE WHERE NUMERO = 1001"));
        QVERIFY(q.next());
        const QString number = q.value(0).toString();
        auto cell = [&](const QString& ref) {
            const auto m =
                QRegularExpression(QStringLiteral("<c r=\"%1\"([^>]*)>(.*?)</c>").arg(ref)).match(sheet);
            return m.hasMatch() ? m.captured(1) + u'|' + m.captured(2) : QString();
        };
        // A cell with no t attribute is numeric in the sheet's XML, so the order number must have
        // none.
        QVERIFY2(!cell(QStringLiteral("A2")).contains(QStringLiteral("t=\"")),
                 qPrintable(cell(QStringLiteral("A2"))));
        // The value checked is the number itself, read from the database, not a formatted text.
        QVERIFY(cell(QStringLiteral("A2")).contains(QStringLiteral("<v>%1</v>").arg(number)));
        // 46024 is the serial for the order's date, and the lack of a type attribute on the next
        // line makes it a number.
        QVERIFY(cell(QStringLiteral("B2")).contains(QStringLiteral("<v>46024</v>")));
        QVERIFY(!cell(QStringLiteral("B2")).contains(QStringLiteral("t=\"")));
        QVERIFY(cell(QStringLiteral("C2")).contains(QStringLiteral("t=\"inlineStr\"")));
        // G2 is the amount as the plain number 1000.75, with no grouping and a dot for decimals.
        QVERIFY(cell(QStringLiteral("G2")).contains(QStringLiteral("<v>%1</v>").arg(q.value(1).toDouble())));
        QVERIFY(cell(QStringLiteral("A1")).contains(QStringLiteral("Número")));
        QVERIFY(cell(QStringLiteral("A3")).isEmpty()); // one order
    }

    // Same single order as the Excel case.
    void csvHasPlainValues() {
        const auto report =
            reporttest::prepare(rpOc(), QStringLiteral("{C_MV_CPTE.NUMERO} = 1001  AND ") + OcOnly, m_db);
        const QString csv = m_dir.filePath(QStringLiteral("ordenes.csv"));
        QVERIFY(writeCsv(*report, csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF")); // the byte order mark: spreadsheets then read UTF-8
        // Drops the three mark bytes before decoding. Lines end in CRLF, and the last empty piece
        // is skipped.
        const QStringList lines =
            QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Header plus one data line: exactly one order selected.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Número;Fecha;Proveedor")), qPrintable(lines[0]));
        // The date column prints as day/month/year with leading zeros.
        QCOMPARE(lines[1].section(u';', 1, 1), QStringLiteral("02/01/2026"));
        QCOMPARE(lines[1].section(u';', -1),
                 QStringLiteral("1000,75")); // no grouping: a spreadsheet reads a number
    }

    // Cells a spreadsheet would take for something else than what is stored: a formula, a character
    // escape of the workbook format, a text longer than a cell, a date that is not one.
    void awkwardCells_data() {
        // Each row writes one voucher into a fresh database and checks the supplier and date cells
        // in both the CSV and the sheet's XML.
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("csvSupplier");
        QTest::addColumn<QString>("csvDate");
        QTest::addColumn<QString>("sheetSupplier"); // the inline string of the sheet's XML
        QTest::addColumn<QString>("sheetDate");     // ditto; empty: a date serial

        const QString day = QStringLiteral("2026-01-02");
        // A leading '=' gets an apostrophe in the CSV, so it is read as text. The sheet keeps the
        // text unchanged as an inline string.
        QTest::newRow("formula") << "=1+1" << day << "'=1+1"
                                 << "02/01/2026"
                                 << "=1+1"
                                 << "";
        QTest::newRow("plus") << "+54 11 5555" << day << "'+54 11 5555"
                              << "02/01/2026"
                              << "+54 11 5555"
                              << "";
        QTest::newRow("minus") << "-2+3" << day << "'-2+3"
                               << "02/01/2026"
                               << "-2+3"
                               << "";
        QTest::newRow("at") << "@SUM(A1:A9)" << day << "'@SUM(A1:A9)"
                            << "02/01/2026"
                            << "@SUM(A1:A9)"
                            << "";
        QTest::newRow("tab") << "\t=1" << day << "'\t=1"
                             << "02/01/2026"
                             << "\t=1"
                             << "";
        // A carriage return inside the field also makes the CSV quote the whole field, after the
        // apostrophe is added.
        QTest::newRow("carriage return") << "\r=1" << day << "\"'\r=1\""
                                         << "02/01/2026"
                                         << "\r=1"
                                         << "";
        // A formula sign that does not lead the text needs no apostrophe.
        QTest::newRow("plain text, formula sign inside") << "Alfa = Beta" << day << "Alfa = Beta"
                                                         << "02/01/2026"
                                                         << "Alfa = Beta"
                                                         << "";
        // A text already shaped like the sheet's character escape gets its underscore escaped as
        // _x005F_, so a reader shows the text as stored.
        QTest::newRow("format escape") << "_x0041_" << day << "_x0041_"
                                       << "02/01/2026"
                                       << "_x005F_x0041_"
                                       << "";
        // A date column whose value does not read as a date is written as the text it holds in
        // both formats.
        QTest::newRow("not a date") << "Alfa"
                                    << "sin fecha"
                                    << "Alfa"
                                    << "sin fecha"
                                    << "Alfa"
                                    << "sin fecha";
        // In the date column too, a leading '=' gets the CSV apostrophe, and the sheet keeps it as
        // text.
        QTest::newRow("formula where a date goes") << "Alfa"
                                                   << "=NOW()"
                                                   << "Alfa"
                                                   << "'=NOW()"
                                                   << "Alfa"
                                                   << "=NOW()";
        // A date before the sheet's first serial date cannot be a serial, so both formats carry it
        // as day/month/year text.
        QTest::newRow("before Excel's first date") << "Alfa"
                                                   << "1850-03-04"
                                                   << "Alfa"
                                                   << "04/03/1850"
                                                   << "Alfa"
                                                   << "04/03/1850";
    }
    void awkwardCells() {
        QFETCH(QString, supplier);
        QFETCH(QString, date);
        QFETCH(QString, csvSupplier);
        QFETCH(QString, csvDate);
        QFETCH(QString, sheetSupplier);
        QFETCH(QString, sheetDate);

        QTemporaryDir dir;
        // A database of its own per row, inside a folder removed when the row ends.
        const QString db = dir.filePath(QStringLiteral("celdas.db"));
        QSqlDatabase::database(QStringLiteral("engine-check")); // keeps the driver loaded
        // Quotes in the supplier are doubled so the row's text can sit inside the SQL literal; the
        // amount is negative.
        reporttest::createSchemaDatabase(
            db, {QStringLiteral("INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, TOTAL) "
                                "VALUES (1, 'OC', 7, '%1', '%2', -5.5)")
                     .arg(date, QString(supplier).replace(u'\'', QStringLiteral("''")))});
        const QString rpt = reporttest::writeReportFile(
            dir.path(), QStringLiteral("celdas.rpt"),
            R"({ "title": "Celdas", "formulas": { "Nombreempresa": "", "Direccion": "", "Localidad": "", "CodigoPostal": "", "Telefono": "" }, "query": "SELECT C_MV_CPTE.NUMERO AS NUMERO, C_MV_CPTE.Fecha AS FECHA, C_MV_CPTE.Proveedor AS PROVEEDOR, C_MV_CPTE.TOTAL AS TOTAL FROM C_MV_CPTE",
                 "columns": [ { "field": "NUMERO", "header": "Número", "format": "integer" },
                              { "field": "FECHA", "header": "Fecha", "format": "date" },
                              { "field": "PROVEEDOR", "header": "Proveedor", "format": "text" },
                              { "field": "TOTAL", "header": "Total", "format": "amount" } ] })");
        // A minimal report written just for this case: four columns, one per format, and empty
        // header formulas.
        const auto report = reporttest::prepare(rpt, QString(), db);

        const QString csv = dir.filePath(QStringLiteral("celdas.csv"));
        QVERIFY(writeCsv(*report, csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll().mid(3));
        // Skips the header line and drops the trailing CRLF of the only data line. The
        // carriage-return row keeps its CR inside the quoted field.
        const QString row = text.mid(text.indexOf(QStringLiteral("\r\n")) + 2).chopped(2);
        // The number and the amount as they are, negative sign and all.
        QCOMPARE(row, QStringLiteral("7;%1;%2;-5,50").arg(csvDate, csvSupplier));

        const QString xlsx = dir.filePath(QStringLiteral("celdas.xlsx"));
        QVERIFY(writeXlsx(*report, xlsx, nullptr, ExcelLayout::PlainTable));
        const QString sheet = reporttest::xlsxPart(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(!sheet.isEmpty());
        QVERIFY2(!sheet.contains(QStringLiteral("<f>")), qPrintable(sheet)); // no formula anywhere
        // Finds the inline string of one cell. Dot-matches-all lets the text span a line break.
        auto inlineText = [&](const QString& ref) {
            const auto m =
                QRegularExpression(
                    QStringLiteral("<c r=\"%1\"[^>]*t=\"inlineStr\"[^>]*><is><t[^>]*>(.*?)</t>").arg(ref),
                    QRegularExpression::DotMatchesEverythingOption)
                    .match(sheet);
            // Returns a text no expectation holds, so a missing cell fails the comparison with a
            // readable value.
            if (!m.hasMatch())
                return QStringLiteral("(no text)");
            // Undoes the XML entities and the sheet's CR and tab escapes, so expectations are
            // written as raw text.
            QString t = m.captured(1);
            t.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                .replace(QStringLiteral("&lt;"), QStringLiteral("<"));
            t.replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                .replace(QStringLiteral("&#xD;"), QStringLiteral("\r"));
            t.replace(QStringLiteral("_x000D_"), QStringLiteral("\r"))
                .replace(QStringLiteral("_x0009_"), QStringLiteral("\t"));
            return t;
        };
        QCOMPARE(inlineText(QStringLiteral("C2")), sheetSupplier);
        // An empty expected sheet date means a numeric cell with serial 46024; otherwise an inline
        // text.
        if (sheetDate.isEmpty())
            QVERIFY2(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"B2\"[^>]*><v>46024</v>"))),
                     qPrintable(sheet));
        else
            QCOMPARE(inlineText(QStringLiteral("B2")), sheetDate);
        // The amount stays a negative number, written with a dot.
        QVERIFY(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"D2\"[^>]*><v>-5.5</v>"))));
    }

    // A text longer than a cell holds is cut with a mark; the export goes on.
    void excelLongTextIsCut() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("largo.db"));
        // 40000 characters, more than the 32767 a cell may hold.
        const QString longText = QString(40000, u'ñ');
        reporttest::createSchemaDatabase(
            db, {QStringLiteral(
                     "INSERT INTO C_MV_CPTE (IDCPTE, TC, NUMERO, Fecha, Proveedor, TOTAL) "
                     "VALUES (1, 'OC', 7, '2026-01-02', '%1', 1), (2, 'OC', 8, '2026-01-02', 'corto', 2)")
                     .arg(longText)});
        const QString rpt = reporttest::writeReportFile(
            dir.path(), QStringLiteral("largo.rpt"),
            R"({ "title": "Largo", "formulas": { "Nombreempresa": "", "Direccion": "", "Localidad": "", "CodigoPostal": "", "Telefono": "" }, "query": "SELECT C_MV_CPTE.NUMERO AS NUMERO, C_MV_CPTE.Proveedor AS PROVEEDOR FROM C_MV_CPTE",
                 "sort": ["NUMERO"],
                 "columns": [ { "field": "NUMERO", "header": "Número", "format": "integer" },
                              { "field": "PROVEEDOR", "header": "Proveedor", "format": "text" } ] })");
        const auto report = reporttest::prepare(rpt, QString(), db);
        const QString xlsx = dir.filePath(QStringLiteral("largo.xlsx"));
        QVERIFY(writeXlsx(*report, xlsx, nullptr, ExcelLayout::PlainTable));
        const QString sheet = reporttest::xlsxPart(xlsx, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY(!sheet.isEmpty());
        // Row 2 is the long text because the report sorts by NUMERO. The capture splits the kept
        // characters from the mark that follows them.
        const auto m =
            QRegularExpression(QStringLiteral("<c r=\"B2\"[^>]*><is><t>(ñ+)(.*?)</t>")).match(sheet);
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(2), QStringLiteral("… [texto recortado]"));
        // The kept text plus the mark fill the cell exactly to 32767 characters.
        QCOMPARE(m.captured(1).size() + m.captured(2).size(), 32767);
        QVERIFY(sheet.contains(QStringLiteral("<t>corto</t>"))); // the rows after it are there
    }

    // A report longer than a sheet goes on in the next one, heading repeated (the plain table; the
    // report's shape is tst_excellayout's).
    void excelRowsGoOnInTheNextSheet() {
        // 70 rows per sheet forces the 182 orders over three sheets.
        setExcelRowsPerSheet(70);
        const auto report = reporttest::prepare(rpOc(), OcOnly, m_db);
        const QString xlsx = m_dir.filePath(QStringLiteral("hojas.xlsx"));
        const bool written = writeXlsx(*report, xlsx, nullptr, ExcelLayout::PlainTable);
        // Resets the limit before the first check, so a failed check cannot leave it in force for
        // later cases.
        setExcelRowsPerSheet(0);
        QVERIFY(written);
        const qint64 orders = count(QStringLiteral("SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC'"));
        QCOMPARE(orders, 182); // 70 + 70 + 42
        const QString book = reporttest::xlsxPart(xlsx, QStringLiteral("xl/workbook.xml"));
        QVERIFY(!book.isEmpty());
        // The first sheet is named after the report; later ones are numbered from 2.
        QVERIFY2(book.contains(QStringLiteral("name=\"Ordenes de Compra\"")), qPrintable(book));
        QVERIFY2(book.contains(QStringLiteral("name=\"Hoja 2\"")), qPrintable(book));
        QVERIFY2(book.contains(QStringLiteral("name=\"Hoja 3\"")), qPrintable(book));
        // 70 + 70 + 42 data rows. The headers are inline strings and are not counted.
        const QList<int> expectedRows{70, 70, 42};
        QSet<QString> numbers;
        for (int s = 1; s <= 3; ++s) {
            const QString sheet =
                reporttest::xlsxPart(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(s));
            QVERIFY(!sheet.isEmpty());
            QVERIFY(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"A1\"[^>]*><is><t>Número</t>"))));
            // Counts A-column cells holding a number, that is, order numbers. The repeated header
            // is text and does not match.
            const auto cells =
                QRegularExpression(QStringLiteral("<c r=\"A(\\d+)\"[^>]*><v>(\\d+)</v>")).globalMatch(sheet);
            int rows = 0;
            for (auto it = cells; it.hasNext();) {
                const auto m = it.next();
                ++rows;
                numbers << m.captured(2);
            }
            QCOMPARE(rows, expectedRows[s - 1]);
            QVERIFY(sheet.contains(QStringLiteral("<autoFilter ref=\"A1:")));
        }
        // The order numbers are unique in the fixture, so 182 distinct numbers means no order was
        // lost or written twice.
        QCOMPARE(numbers.size(), orders); // every order once
    }

    // Reports that name their files after the same second each keep their own, and a link planted
    // under such a name is neither followed nor replaced.
    void sameSecondReportsKeepTheirOwnFiles() {
        // The output folder, with one fixed timestamp so every report computes the same base name.
        QTemporaryDir folder;
        const QDateTime stamp(QDate(2026, 3, 4), QTime(10, 11, 12));
        // The base name the first report would take, already occupied by a link to a file outside
        // the folder.
        const QString planted = folder.filePath(QStringLiteral("RP_OC_20260304-101112.pdf"));
        const QString victim = m_dir.filePath(QStringLiteral("ajeno.txt"));
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("no tocar");
        }
        // The link must survive untouched and its target must keep its content, checked at the
        // end.
        QVERIFY(QFile::link(victim, planted));

        QList<std::shared_ptr<PreparedReport>> reports;
        for (int n = 1001; n <= 1004; ++n)
            reports << reporttest::prepare(
                rpOc(), QStringLiteral("{C_MV_CPTE.NUMERO} = %1  AND ").arg(n) + OcOnly, m_db);
        // Sized before the threads start, so each thread writes only its own slot and the lists
        // are never resized while shared.
        QList<QString> taken(reports.size());
        QList<QString> failures(reports.size());
        std::vector<std::thread> threads;
        for (int i = 0; i < reports.size(); ++i)
            threads.emplace_back([&, i] {
                try {
                    taken[i] =
                        writePdfUnderNewName(*reports[i], folder.path(), QStringLiteral("RP_OC"), stamp);
                } catch (const oc::ServiceError& e) {
                    failures[i] = e.description();
                }
            });
        for (auto& t : threads)
            t.join();
        for (const QString& failure : failures)
            QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // Four different names.
        QCOMPARE(QSet<QString>(taken.begin(), taken.end()).size(), 4);
        for (int i = 0; i < reports.size(); ++i) {
            // Each name carries a suffix after the stamp, the first one included, since the bare
            // name is taken by the link.
            QVERIFY2(QFileInfo(taken[i]).fileName().startsWith(QStringLiteral("RP_OC_20260304-101112_")),
                     qPrintable(taken[i]));
            const QString text = reporttest::pdfText(taken[i]);
            // Each file contains its own order number and none of the other three, so no writer's
            // content ended up in another's file.
            for (int n = 1001; n <= 1004; ++n)
                QCOMPARE(text.contains(QString::number(n)), n == 1001 + i);
        }
        // Still a link to the same target: it was neither replaced nor followed.
        QCOMPARE(QFileInfo(planted).symLinkTarget(), victim);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("no tocar"));
        // Five entries: the link and the four PDFs, so no partial or temporary file is left.
        QCOMPARE(QDir(folder.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                     .size(),
                 5);
    }

    // A disk that fills up says so, in Spanish, and no file is left under the name.
    void fullDisk_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("PDF") << "lleno.pdf";
        QTest::newRow("Excel") << "lleno.xlsx";
        QTest::newRow("CSV") << "lleno.csv";
    }
    void fullDisk() {
        QFETCH(QString, name);
        // The case depends on a device that refuses every write for lack of space.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("this system has no /dev/full");
        QTemporaryDir dir;
        // A name that leads to a device that is always full: written straight into, like a terminal.
        const QString path = dir.filePath(name);
        // The output name is a link to that device, so any write reaches it directly.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
        const auto report = reporttest::prepare(rpOc(), OcOnly, m_db);
        try {
            // Chooses the writer by the name's extension, so one case runs for each of the three
            // formats.
            writeReportFile(*report, path);
            QFAIL("written");
        } catch (const oc::ServiceError& e) {
            QVERIFY2(e.description().startsWith(QStringLiteral("No hay espacio suficiente en el disco")),
                     qPrintable(e.description()));
        }
        // After the failure the name must still be the link; a temporary file renamed over it
        // would show here.
        QVERIFY(QFileInfo(path).isSymLink());
        // The folder holds only the link, so nothing else was left behind.
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{name});
    }

    // Each bad input gives one Spanish message; nothing is left behind; the next report still works.
    void badInputs_data() {
        QTest::addColumn<QString>("reportFile"); // relative: written from `json` into the test folder
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("database"); // empty: the fixture
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("messageParts");

        // An empty database column means the fixture; m_db cannot be used inside _data.
        const QString fixture;
        // The report file does not exist; the message must say so and name it.
        QTest::newRow("missing report file")
            << m_dir.filePath(QStringLiteral("no-esta.rpt")) << QByteArray() << OcOnly << fixture << "x.pdf"
            << QStringList{"No se encontró", "no-esta.rpt"};
        // An incomplete comparison; the message must say where reading stopped.
        QTest::newRow("selection does not parse")
            << rpOc() << QByteArray() << QStringLiteral("{C_MV_CPTE.Fecha} >= ") << fixture << "x.pdf"
            << QStringList{"La fórmula de selección no se puede leer", "posición"};
        // The report's query names a table that does not exist; the error surfaces when the query
        // runs and names the report.
        QTest::newRow("query fails")
            << "tabla-inexistente.rpt"
            << QByteArray(
                   R"({ "title": "x", "query": "SELECT C_MV_CPTE.NUMERO AS NUMERO FROM C_MV_CPTE JOIN NO_HAY ON 1 = 1",
                               "columns": [ { "field": "NUMERO" } ] })")
            << OcOnly << fixture << "x.pdf"
            << QStringList{"La consulta del informe tabla-inexistente.rpt falló"};
        // A column that the query does not return.
        QTest::newRow("column not in the result")
            << "columna.rpt"
            << QByteArray(R"({ "title": "x", "query": "SELECT C_MV_CPTE.NUMERO AS NUMERO FROM C_MV_CPTE",
                               "columns": [ { "field": "TOTAL" } ] })")
            << OcOnly << fixture << "x.pdf" << QStringList{"TOTAL", "no está en el resultado de la consulta"};
        // The report's own query carries a WHERE, which the engine refuses, naming the file.
        QTest::newRow("query with a WHERE")
            << "where.rpt"
            << QByteArray(R"({ "title": "x", "query": "SELECT NUMERO FROM C_MV_CPTE WHERE TC = 'OC'",
                               "columns": [ { "field": "NUMERO" } ] })")
            << OcOnly << fixture << "x.pdf" << QStringList{"where.rpt", "no debe llevar WHERE"};
        // A selection past every date: a plain message rather than an empty file.
        QTest::newRow("no rows") << rpOc() << QByteArray()
                                 << QStringLiteral("{C_MV_CPTE.Fecha} >= Date(2031,01,01)") << fixture
                                 << "x.pdf" << QStringList{"No hay datos para los rangos indicados."};
        // The same message when the target is a workbook.
        QTest::newRow("no rows, Excel")
            << rpOc() << QByteArray() << QStringLiteral("{C_MV_CPTE.Fecha} >= Date(2031,01,01)") << fixture
            << "x.xlsx" << QStringList{"No hay datos para los rangos indicados."};
        // The target's folder is missing under the output folder; no folder may be created for it.
        QTest::newRow("output folder missing") << rpOc() << QByteArray() << OcOnly << fixture
                                               << "no-existe/x.pdf" << QStringList{"la carpeta", "no existe"};
        // The message lists the accepted extensions.
        QTest::newRow("unknown file type")
            << rpOc() << QByteArray() << OcOnly << fixture << "x.doc" << QStringList{".pdf, .xlsx o .csv"};
        // A database file that does not exist next to the fixture.
        QTest::newRow("database missing")
            << rpOc() << QByteArray() << OcOnly << m_dir.filePath(QStringLiteral("otra.db")) << "x.pdf"
            << QStringList{"No se pudo abrir la base de datos"};
    }
    void badInputs() {
        QFETCH(QString, reportFile);
        QFETCH(QByteArray, json);
        QFETCH(QString, selection);
        QFETCH(QString, database);
        QFETCH(QString, output);
        QFETCH(QStringList, messageParts);

        // Writes the JSON into m_dir under the relative name and uses the returned path as the
        // report file.
        if (!json.isEmpty())
            reportFile = reporttest::writeReportFile(m_dir.path(), reportFile, json);
        // A fresh output folder per row, so the emptiness check below sees only this row's
        // leftovers.
        QTemporaryDir out;
        const QString target = QDir(out.path()).filePath(output);
        // One engine for the failing report and the good one after it, so state left by the
        // failure would show.
        oc::ReportEngineImpl engine(oc::Services::reportEngineCollaborators());
        try {
            // Either preparing or writing may throw, depending on the row; both sit in the same
            // try.
            engine.PrepareReport(reportFile, {QString()}, selection,
                                 reporttest::connectionFor(database.isEmpty() ? m_db : database), QString(),
                                 QString(), QString(), QString(), QString(), QString(), QString(), QString());
            engine.WriteReport(target);
            QFAIL("accepted");
        } catch (const oc::ServiceError& e) {
            for (const QString& part : messageParts)
                QVERIFY2(e.description().contains(part), qPrintable(e.description()));
            QVERIFY2(!e.description().contains(QStringLiteral("secreto")), "the password shows");
        }
        // Whichever step failed, the output folder must be empty: no partial or temporary file
        // remains.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        // The same engine goes on with the next report.
        engine.PrepareReport(rpOc(), {QString()}, OcOnly, reporttest::connectionFor(m_db), QString(),
                             QString(), QString(), QString(), QString(), QString(), QString(), QString());
        engine.WriteReport(QDir(out.path()).filePath(QStringLiteral("bien.pdf")));
        QVERIFY(QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("bien.pdf"))));
    }

    // A working copy, so renaming it away does not disturb the shared fixture.
    void databaseGoesAwayBetweenReports() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("copia.db"));
        // The copy starts with the same 182 orders.
        QVERIFY(QFile::copy(m_db, db));
        oc::ReportEngineImpl engine(oc::Services::reportEngineCollaborators());
        auto run = [&](const QString& pdf) {
            engine.PrepareReport(rpOc(), {QString()}, OcOnly, reporttest::connectionFor(db), QString(),
                                 QString(), QString(), QString(), QString(), QString(), QString(), QString());
            engine.WriteReport(dir.filePath(pdf));
        };
        run(QStringLiteral("uno.pdf"));
        // The database disappears between two runs of the same engine.
        QVERIFY(QFile::rename(db, db + QStringLiteral(".fuera")));
        // The second run must fail with the engine's error type, not crash or write an empty
        // report.
        QVERIFY_THROWS_EXCEPTION(oc::ServiceError, run(QStringLiteral("dos.pdf")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("dos.pdf"))));
        QVERIFY(QFile::rename(db + QStringLiteral(".fuera"), db));
        // Once the file is back, the same engine must work again, so the failed run left nothing
        // in the way.
        run(QStringLiteral("tres.pdf"));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("tres.pdf"))));
    }

    // The engine reaches the session's database by the names in the connection text alone.
    void connectionTextReachesTheSessionDatabase() {
        // Serves as the program folder, with the database copied under the name the session is
        // given.
        QTemporaryDir folder;
        QVERIFY(QFile::copy(m_db, folder.filePath(QStringLiteral("empresa.db"))));
        // The trailing slash is part of the folder text the services expect here.
        oc::Services::setProgramFolder(folder.path() + u'/');
        auto& session = oc::Services::dataSession();
        session.setServerName(QString());
        session.setDatabaseName(QStringLiteral("empresa"));
        session.setUserName(QStringLiteral("demo"));
        session.setPassword(QStringLiteral("clave"));
        // The session must be open before its parameters are handed to the report.
        session.Open(true, 3, QString());
        QVERIFY(session.IsOpen());
        PrepareInput in;
        in.reportFile = rpOc();
        in.selectionFormula = OcOnly;
        // The connection text names the session's database and user. The test checks that these
        // names alone reach the open session's file.
        in.connectionText = QStringLiteral("DSN=empresa; UID=demo; PWD=clave");
        in.session = session.connectionParameters();
        const auto report = prepareReport(in);
        // The 182 orders of the copy prove the report read that copy.
        QCOMPARE(rowsOf(*report), count(QStringLiteral("SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC'")));
        // Resets the global services, so later cases do not see this session or program folder.
        oc::Services::reset();
        oc::Services::setProgramFolder(QString());
    }

    void destinationsWithoutDisplayWritePdfs() {
        QTemporaryDir program;
        oc::Services::setProgramFolder(program.path() + u'/');
        // Ownership passes to the services; the raw pointer is kept for reading what was shown.
        auto messages = std::make_unique<RecordingMessages>();
        RecordingMessages* shown = messages.get();
        // Replaces the message service, so messages are recorded instead of shown.
        oc::Services::set(std::move(messages));
        oc::ReportEngineImpl engine(oc::Services::reportEngineCollaborators());
        engine.setApplicationFolder(program.path());
        auto prepare = [&] {
            engine.PrepareReport(rpOc(), {QString()}, OcOnly, reporttest::connectionFor(m_db),
                                 QStringLiteral("Nombreempresa = 'Fixture S.A.'"), QString(), QString(),
                                 QString(), QString(), QString(), QString(), QString());
        };

        // The screen without a viewer: a PDF in "salida", its path on standard output.
        prepare();
        // The screen destination, with no viewer available here, falls back to writing a PDF.
        engine.SetDestination(engine.ScreenDestination());
        CapturedStream out(stdout);
        // Captures standard output around the run, since the path is printed there.
        engine.RunReport(20);
        const QString printed = out.text().trimmed();
        // With no output folder configured, the PDF goes into "salida" under the program folder,
        // named after the report.
        QVERIFY2(printed.startsWith(QDir(program.path()).filePath(QStringLiteral("salida/RP_OC_"))),
                 qPrintable(printed));
        QVERIFY(printed.endsWith(QStringLiteral(".pdf")));
        QVERIFY(reporttest::pdfText(printed).contains(QStringLiteral("Fixture S.A.")));

        // The printer, with an output folder named in the INI file: the PDF goes there, the user is told.
        const QString folder = program.filePath(QStringLiteral("impresos"));
        // The INI file in the program folder that names an output folder, written with CRLF line
        // ends. The name is relative to the program folder.
        QFile ini(program.filePath(QStringLiteral("CN000pr.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Reportes]\r\nCarpetaSalida=impresos\r\n");
        ini.close();
        prepare();
        engine.SetDestination(engine.PrinterDestination());
        CapturedStream out2(stdout);
        engine.RunReport(20);
        const QString printed2 = out2.text().trimmed();
        // The printer destination writes into the configured folder instead.
        QVERIFY2(printed2.startsWith(folder + u'/'), qPrintable(printed2));
        // Exactly one message, counted since the recorder was installed: the screen run above
        // showed none.
        QCOMPARE(shown->shown.size(), 1);
        // The message gives the path with native separators.
        QVERIFY2(shown->shown.first().contains(QDir::toNativeSeparators(printed2)),
                 qPrintable(shown->shown.first()));
        // One file in the configured folder: the printer run wrote nothing anywhere else in it.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);

        // Puts back the default services and program folder for later cases.
        oc::Services::reset();
        oc::Services::setProgramFolder(QString());
    }

    // An installed program folder belongs to root: the PDFs the engine names itself go to the user's
    // data folder instead, and the path it gives (on standard output, in the message) says where.
    // An output folder named in the INI file still wins.
    void readOnlyProgramFolder_data() {
        QTest::addColumn<int>("destination");         // 0 printer, 1 screen
        QTest::addColumn<QByteArray>("ini");          // %1: the user's scratch folder
        QTest::addColumn<QStringList>("environment"); // %1: the user's scratch folder
        QTest::addColumn<QString>("expectedFolder");  // under the user's scratch folder
        QTest::addColumn<QString>("message");         // %1: the PDF; empty: no message

        // The scratch folder's "datos" becomes the user data folder through XDG_DATA_HOME.
        const QStringList dataHome{"XDG_DATA_HOME=%1/datos"};
        QTest::newRow("screen without a display")
            << 1 << QByteArray() << dataHome << "datos/ordenes-compra/salida" << QString();
        // Points the print service at a socket that does not exist, so the printer destination has
        // no service and saves the PDF instead.
        QTest::newRow("printer without a print service")
            << 0 << QByteArray() << (dataHome + QStringList{"CUPS_SERVER=%1/sin-servicio.sock"})
            << "datos/ordenes-compra/salida"
            << "Aviso al Operador|No hay un servicio de impresión disponible: el informe se guardó en %1";
        // XDG_DATA_HOME unset and HOME moved into the scratch folder, so the fallback under the
        // home's .local/share is used.
        QTest::newRow("no XDG_DATA_HOME: the home's .local/share")
            << 1 << QByteArray() << QStringList{"XDG_DATA_HOME", "HOME=%1/casa"}
            << "casa/.local/share/ordenes-compra/salida" << QString();
        // An absolute output folder in the INI wins over the user data folder; the user is told
        // where the PDF went.
        QTest::newRow("CarpetaSalida still wins")
            << 0 << QByteArray("[Reportes]\r\nCarpetaSalida=%1/impresos\r\n") << dataHome << "impresos"
            << "Ordenes de Compra|El informe se guardó en %1";
    }
    // Runs the report while the program folder refuses new files, then checks where the PDF went
    // and what was said.
    void readOnlyProgramFolder() {
        QFETCH(int, destination);
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, environment);
        QFETCH(QString, expectedFolder);
        QFETCH(QString, message);

        QTemporaryDir program;
        QTemporaryDir user;
        oc::Services::setProgramFolder(program.path() + u'/');
        auto messages = std::make_unique<RecordingMessages>();
        RecordingMessages* shown = messages.get();
        oc::Services::set(std::move(messages));
        // Resets the services on every exit, including a check that returns early.
        const auto restore = qScopeGuard([] {
            oc::Services::reset();
            oc::Services::setProgramFolder(QString());
        });
        if (!ini.isEmpty()) {
            QFile file(program.filePath(QStringLiteral("CN000pr.INI")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The INI names a folder inside the user's scratch folder, so its content is only
            // known at run time.
            file.write(QString::fromUtf8(ini).arg(user.path()).toUtf8());
        }
        // Puts the scratch folder into each setting; settings without %1 stay as they are.
        for (QString& setting : environment)
            setting.replace(QStringLiteral("%1"), user.path());
        // Lives until the end of the case, so the engine sees these variables during RunReport.
        const ScopedEnvironment scoped(environment);

        oc::ReportEngineImpl engine(oc::Services::reportEngineCollaborators());
        engine.setApplicationFolder(program.path());
        engine.PrepareReport(rpOc(), {QString()}, OcOnly, reporttest::connectionFor(m_db),
                             QStringLiteral("Nombreempresa = 'Fixture S.A.'"), QString(), QString(),
                             QString(), QString(), QString(), QString(), QString());
        // The destination comes straight from the row: 0 printer, 1 screen.
        engine.SetDestination(destination);
        QString printed, error;
        {
            // Scoped to this block, so write access and any lowered capability come back before
            // the checks below.
            const ReadOnlyFolder readOnly(program.path());
            QVERIFY2(readOnly.holds(), "the program folder still takes new files");
            CapturedStream out(stdout);
            // The error is kept rather than let out, so the read-only guard and the capture unwind
            // normally first.
            try {
                engine.RunReport(20);
            } catch (const oc::ServiceError& e) {
                error = e.description();
            }
            // Read inside the block, while the capture is still alive.
            printed = out.text().trimmed();
        }
        // Writing must succeed even though the program folder refused new files.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString folder = QDir(user.path()).filePath(expectedFolder);
        QVERIFY2(printed.startsWith(folder + QStringLiteral("/RP_OC_")), qPrintable(printed));
        QVERIFY(printed.endsWith(QStringLiteral(".pdf")));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(printed).fileName()});
        QVERIFY(reporttest::pdfText(printed).contains(QStringLiteral("Fixture S.A.")));
        // The message must match the row's template with the native path filled in; an empty
        // template means nothing may be shown.
        QCOMPARE(shown->shown, message.isEmpty()
                                   ? QStringList()
                                   : QStringList{message.arg(QDir::toNativeSeparators(printed))});
        // Nothing was made in the program folder, nor in the user's folder when the INI named one.
        QCOMPARE(QDir(program.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        if (!ini.isEmpty())
            QVERIFY(!QFileInfo::exists(user.filePath(QStringLiteral("datos"))));
    }

    // A viewer gets pages as they are laid out and draws any of them again.
    void runForTheViewer() {
        // Grouping gives a report of several pages.
        const auto report =
            reporttest::prepare(rpOc(), OcOnly, m_db, {QStringLiteral("AgruparPorProveedor='-1'")});
        // Renders once to learn how many pages the run must report.
        const int expectedPages = reporttest::render(*report)->countedPages;
        // The run works on the same prepared report; the count above comes from a separate render.
        ReportRun run(report);
        QList<int> seen;
        // Guards everything the callbacks write, since the test reads it only after
        // waitForFinished.
        std::mutex mutex;
        bool done = false, completed = false;
        QString failure;
        // The first callback receives each page index once laid out; the second receives the
        // outcome and any error text.
        run.start(
            [&](int page) {
                std::lock_guard lock(mutex);
                seen << page;
            },
            [&](bool ok, const QString& error) {
                std::lock_guard lock(mutex);
                done = true;
                completed = ok;
                failure = error;
            });
        // Waits up to 60000 milliseconds; a run that does not finish in time fails here.
        QVERIFY(run.waitForFinished(60000));
        {
            std::lock_guard lock(mutex);
            QVERIFY2(done && completed, qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                       .arg(done)
                                                       .arg(completed)
                                                       .arg(failure)
                                                       .arg(run.pagesReady())));
            QCOMPARE(seen.size(), expectedPages);
            // Pages are numbered from 0 here, in the same way as pageText and renderPage below.
            QCOMPARE(seen.first(), 0);
            QCOMPARE(seen.last(), expectedPages - 1);
        }
        QCOMPARE(run.pageCount(), expectedPages);
        QCOMPARE(run.pagesReady(), expectedPages);

        const QString last = run.pageText(expectedPages - 1);
        QVERIFY2(last.contains(QStringLiteral("Página %1 de %1").arg(expectedPages)), qPrintable(last));
        QVERIFY(last.contains(QStringLiteral("Total general")));
        // An index past the last page gives empty text rather than an error.
        QVERIFY(run.pageText(expectedPages).isEmpty());

        // A small image in the page's proportions, filled gray first so a white page background
        // shows it was painted.
        QImage image(420, 594, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        run.renderPage(0, painter, QRectF(0, 0, 420, 594));
        painter.end();
        // Counts pixels darker than gray level 100; more than 500 is taken as text having been
        // drawn.
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        QVERIFY2(dark > 500, "page 1 drew no text");
        QCOMPARE(qGray(image.pixel(5, 590)), 255); // the paper itself is white
    }

    // Grouping gives several pages, so a cancel after the first leaves work undone.
    void cancelStopsTheRun() {
        const auto report =
            reporttest::prepare(rpOc(), OcOnly, m_db, {QStringLiteral("AgruparPorProveedor='-1'")});
        ReportRun run(report);
        // Starts as true, so only a finish that reports failure passes.
        std::atomic<bool> completed{true};
        // Cancels from inside the first page callback.
        run.start([&](int) { run.cancel(); }, [&](bool ok, const QString&) { completed = ok; });
        QVERIFY(run.waitForFinished(60000));
        QVERIFY(!completed);
        // Only the page already laid out when cancel was called is ready.
        QCOMPARE(run.pagesReady(), 1);
        // A run stopped early reports -1, not a partial count.
        QCOMPARE(run.pageCount(), -1);
        QVERIFY(run.errorText().isEmpty());
    }

    // The suite's INI files come from Windows editors, in UTF-8 or in the Windows code page: an
    // output folder with a Spanish letter is the same folder either way.
    void outputFolderInEitherEncoding_data() {
        // Each row holds the same INI text in a different encoding; all must lead to the same
        // folder.
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("UTF-8") << QByteArray("[Reportes]\r\nCarpetaSalida=a\xc3\xb1o\r\n");
        // A byte order mark before the section header must not keep the section from being found.
        QTest::newRow("UTF-8 with byte order mark")
            << QByteArray("\xef\xbb\xbf[Reportes]\r\nCarpetaSalida=a\xc3\xb1o\r\n");
        QTest::newRow("Windows-1252") << QByteArray("[Reportes]\r\nCarpetaSalida=a\xf1o\r\n");
    }
    // Runs the printer destination against each INI file and checks the folder it wrote into.
    void outputFolderInEitherEncoding() {
        QFETCH(QByteArray, ini);
        QTemporaryDir program;
        oc::Services::setProgramFolder(program.path() + u'/');
        oc::Services::set(std::make_unique<RecordingMessages>());
        const auto restore = qScopeGuard([] {
            oc::Services::reset();
            oc::Services::setProgramFolder(QString());
        });
        QFile file(program.filePath(QStringLiteral("CN000pr.INI")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();

        oc::ReportEngineImpl engine(oc::Services::reportEngineCollaborators());
        engine.setApplicationFolder(program.path());
        engine.PrepareReport(rpOc(), {QString()}, OcOnly, reporttest::connectionFor(m_db),
                             QStringLiteral("Nombreempresa = 'Fixture S.A.'"), QString(), QString(),
                             QString(), QString(), QString(), QString(), QString());
        // The printer destination reads the INI output folder, as in
        // destinationsWithoutDisplayWritePdfs.
        engine.SetDestination(engine.PrinterDestination());
        CapturedStream out(stdout);
        engine.RunReport(20);
        const QString printed = out.text().trimmed();
        // Every encoding must produce the folder the test writes as "año", under the program
        // folder.
        QVERIFY2(printed.startsWith(program.filePath(QStringLiteral("año/RP_OC_"))), qPrintable(printed));
        // Exactly one folder was created, so the bytes were not read as some other name.
        QCOMPARE(QDir(program.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("año")});
    }
};

OC_TEST_MAIN_WITH(QGuiApplication, TestReportEngine)
#include "tst_reportengine.moc"
