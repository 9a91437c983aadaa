// The demo database: same seed same rows, data every report can use, totals that add up, the
// indexes the reports rely on, and the committed schema files matching the generator.

#include "Schema.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtTest>

namespace {

// Every test that generates a database runs the generar-demo program found in
// octest::programDir(), not code linked into this test.
QString generator() {
    return octest::programDir() + QStringLiteral("/generar-demo");
}

// Runs the generator; fails the test (through the return value) when it does not succeed.
bool generate(const QString& path, const QStringList& extra = {}) {
    QString out, err;
    // Every database here holds 1,000 orders. Extra options are appended after the fixed ones, for
    // example {"--semilla", "7"} or a --desde/--hasta pair.
    const int rc = octest::runCommand(generator(), QStringList{"--ordenes", "1000", "--salida", path} + extra,
                                      &out, &err);
    // The generator's standard error is printed, so the failing test log shows why it refused.
    if (rc != 0)
        qWarning("generar-demo failed (%d): %s", rc, qPrintable(err));
    return rc == 0;
}

// One open connection per file, closed when the holder goes away.
class Db {
public:
    // A fresh UUID names each connection, so several Db holders can be alive together without
    // clashing in Qt's connection registry. Opening read-only means no check can change the shared
    // demo.db. An open failure aborts the whole run through qFatal rather than failing one test.
    explicit Db(const QString& path) : m_name(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    // database() returns a temporary handle that is gone before removeDatabase runs, so Qt sees no
    // copy of the connection still in use.
    ~Db() {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }

    // Gives column 0 of the first row. On a failed query or an empty result it gives an invalid
    // QVariant, which counts() catches with isValid(). COUNT(*) always yields one row, so the
    // count checks never hit the empty case.
    QVariant scalar(const QString& sql) const {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next()) {
            qWarning("query failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return {};
        }
        return q.value(0);
    }
    // Each row comes back as its fields joined with '|', and NULL becomes an empty field: a name
    // with a NULL or empty Archivo reads "RP_OC_Det|". A failed query is only warned about and
    // yields an empty list, which the callers' comparisons then reject.
    QStringList rows(const QString& sql) const {
        QSqlQuery q(db());
        if (!q.exec(sql))
            qWarning("query failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        QStringList result;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            result << fields.join(QLatin1Char('|'));
        }
        return result;
    }

    // Every value of every table, in key order, hashed: equal checksums mean equal rows.
    QByteArray checksum() const {
        // Tables are visited in the order schemaTables() gives. Each table name is hashed before
        // its rows, so an empty table still changes the sum.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const oc::db::TableDef& table : oc::db::schemaTables()) {
            QStringList order;
            // Ordering by every column position, for example "ORDER BY 1,2,3" for a three-column
            // table, makes the row order depend only on the values and not on insertion order.
            for (std::size_t i = 1; i <= table.columns.size(); ++i)
                order << QString::number(i);
            const QString name = QString::fromUtf8(table.name.data(), qsizetype(table.name.size()));
            hash.addData(name.toUtf8());
            QSqlQuery q(db());
            if (!q.exec(
                    QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(name, order.join(QLatin1Char(',')))))
                qWarning("%s", qPrintable(q.lastError().text()));
            while (q.next()) {
                for (int i = 0; i < q.record().count(); ++i) {
                    const QVariant v = q.value(i);
                    // "<null>" keeps a NULL apart from an empty string. The 0x1f separator after
                    // each field and the newline after each row keep "ab"+"c" apart from "a"+"bc".
                    hash.addData(v.isNull() ? QByteArray("<null>") : v.toString().toUtf8());
                    hash.addData(QByteArray("\x1f", 1));
                }
                hash.addData(QByteArray("\n"));
            }
        }
        return hash.result().toHex();
    }

private:
    QString m_name;
};

// Converts the std::string_view that the schema functions return into a QString for comparison
// with file contents.
QString utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

class TestDemoDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One database built with the default seed serves every read-only check below. It lives in
    // m_dir, which is removed when the test object goes away.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("demo.db"));
        QVERIFY(generate(m_path));
    }

    // again.db is built with the same arguments as demo.db, so their checksums must match.
    // other.db differs only by --semilla 7, so its checksum must not.
    void sameSeedGivesSameRows() {
        const QString again = m_dir.filePath(QStringLiteral("again.db"));
        const QString other = m_dir.filePath(QStringLiteral("other.db"));
        QVERIFY(generate(again));
        QVERIFY(generate(other, {"--semilla", "7"}));
        const QByteArray first = Db(m_path).checksum();
        QCOMPARE(Db(again).checksum(), first);
        QVERIFY2(Db(other).checksum() != first, "another seed must give other data");
    }

    // Each row: a count over the default 1,000-order database and the range it must fall in.
    // Lower bounds of 1 say "every report has rows to show"; ranges of 0..0 are invariants.
    void counts_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qlonglong>("min");
        QTest::addColumn<qlonglong>("max");
        // Each row is a test name, the SQL, and the inclusive bounds that counts() checks its
        // result against.
        auto row = [](const char* name, const char* sql, qlonglong min, qlonglong max) {
            QTest::newRow(name) << QString::fromUtf8(sql) << min << max;
        };
        row("orders", "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC'", 1000, 1000);
        row("orders without 1 to 5 lines",
            "SELECT COUNT(*) FROM C_MV_CPTE c WHERE TC = 'OC' AND "
            "(SELECT COUNT(*) FROM C_MV_CPTEINSUMOS l WHERE l.IDCPTE = c.IDCPTE) NOT BETWEEN 1 AND 5",
            0, 0);
        row("suppliers", "SELECT COUNT(*) FROM VT_PROVEEDORES", 40, 60);
        // In the SQL literal, '' stands for one apostrophe, so the pattern matches any company
        // name containing a quote. That row exercises quoting in the reports and in the PostgreSQL
        // script.
        row("supplier name with a quote",
            "SELECT COUNT(*) FROM VT_PROVEEDORES WHERE RAZON_SOCIAL LIKE '%''%'", 1, 60);
        row("articles", "SELECT COUNT(*) FROM V_MA_ARTICULOS", 200, 600);
        row("approved orders", "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND APROBADO = 1", 500, 990);
        row("unapproved orders", "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND APROBADO = 0", 10, 500);
        row("warranty orders (about one in ten)",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'OC' AND GARANTIA = 1", 50, 200);
        row("fully received lines",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS l JOIN C_MV_CPTE c ON c.IDCPTE = l.IDCPTE "
            "WHERE c.TC = 'OC' AND l.CANTIDAD_RECIBIDA = l.CANTIDAD",
            1, 5000);
        row("partially received lines",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS l JOIN C_MV_CPTE c ON c.IDCPTE = l.IDCPTE "
            "WHERE c.TC = 'OC' AND l.CANTIDAD_RECIBIDA > 0 AND l.CANTIDAD_RECIBIDA < l.CANTIDAD",
            1, 5000);
        row("unreceived lines",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS l JOIN C_MV_CPTE c ON c.IDCPTE = l.IDCPTE "
            "WHERE c.TC = 'OC' AND l.CANTIDAD_RECIBIDA = 0",
            1, 5000);
        // Seen from the span's last day, an order promised long before it has mostly arrived: the
        // late ones are few and recent, as a buyer who chases suppliers would have them.
        row("approved orders promised over 90 days before the end with nothing received",
            "SELECT COUNT(*) FROM C_MV_CPTE c WHERE TC = 'OC' AND APROBADO = 1 AND "
            "FECHA_ENTREGA < '2026-10-02' AND NOT EXISTS (SELECT 1 FROM C_MV_CPTEINSUMOS l "
            "WHERE l.IDCPTE = c.IDCPTE AND l.CANTIDAD_RECIBIDA > 0)",
            1, 60);
        // Both cutoffs count back from the default span's end, 2026-12-31. 2026-10-02 plus 90 days
        // is 2026-12-31 (29 days left in October, 30 in November, 31 in December), and 2026-12-01
        // is 30 days before it. The comparisons are on text, which orders correctly only because
        // dates are ISO, as the "dates not in ISO form" row requires.
        row("approved orders promised in the last 30 days with nothing received",
            "SELECT COUNT(*) FROM C_MV_CPTE c WHERE TC = 'OC' AND APROBADO = 1 AND "
            "FECHA_ENTREGA > '2026-12-01' AND NOT EXISTS (SELECT 1 FROM C_MV_CPTEINSUMOS l "
            "WHERE l.IDCPTE = c.IDCPTE AND l.CANTIDAD_RECIBIDA > 0)",
            5, 100);
        row("lines received beyond the order",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE CANTIDAD_RECIBIDA > CANTIDAD", 0, 0);
        // TRIM makes a DMR field of blanks count as having no DMR.
        row("DMR lines", "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE TRIM(NROFORM_DMR) <> ''", 1, 5000);
        row("DMR numbers not shaped DMR-000123",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE NROFORM_DMR <> '' AND "
            "NROFORM_DMR NOT GLOB 'DMR-[0-9][0-9][0-9][0-9][0-9][0-9]'",
            0, 0);
        // Lines without a DMR must hold '' rather than NULL. That is why the checks above can use
        // <> '': NULL <> '' is NULL, which would silently leave such rows out.
        row("lines without a DMR stored as NULL",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE NROFORM_DMR IS NULL", 0, 0);
        row("pending CORE invoices",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'FC' AND CORE = 1 AND IDCPTE_NC IS NULL AND "
            "IMPORTE_CORE > 0",
            1, 1000);
        row("CORE invoices with their credit note",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'FC' AND CORE = 1 AND IDCPTE_NC IS NOT NULL", 1, 1000);
        // The LEFT JOIN keeps invoices whose IDCPTE_NC points at no voucher. For them n.TC is
        // NULL, and IS NOT 'NC' is true for NULL where <> would not be, so they are counted as
        // unsettled.
        row("credit notes that do not settle their invoice",
            "SELECT COUNT(*) FROM C_MV_CPTE f LEFT JOIN C_MV_CPTE n ON n.IDCPTE = f.IDCPTE_NC "
            "WHERE f.IDCPTE_NC IS NOT NULL AND (n.TC IS NOT 'NC' OR f.CORE <> 1 OR n.TOTAL <> "
            "f.IMPORTE_CORE)",
            0, 0);
        row("ordinary invoices", "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC = 'FC' AND CORE = 0", 1, 1000);
        // The default span is 2025-01-01 to 2026-12-31, both ends included.
        row("orders outside the default span",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE Fecha < '2025-01-01' OR Fecha > '2026-12-31'", 0, 0);
        // GLOB checks only the shape of the date. A value such as 2025-02-30 would pass here.
        row("dates not in ISO form",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE Fecha NOT GLOB "
            "'[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' "
            "OR FECHA_ENTREGA NOT GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'",
            0, 0);
        row("vouchers of an unknown supplier",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE Proveedor NOT IN (SELECT CODIGO FROM VT_PROVEEDORES)", 0,
            0);
        row("vouchers of an unknown type",
            "SELECT COUNT(*) FROM C_MV_CPTE WHERE TC NOT IN (SELECT Codigo FROM V_TA_CPTE)", 0, 0);
        row("lines of an unknown article",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE IDARTICULO NOT IN (SELECT IDARTICULO FROM "
            "V_MA_ARTICULOS)",
            0, 0);
        row("lines of no voucher",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE IDCPTE NOT IN (SELECT IDCPTE FROM C_MV_CPTE)", 0, 0);
        // The 0.005 tolerance is half a cent, allowing for binary floating point. A voucher with
        // no lines gives SUM NULL, so ABS is NULL and the voucher is not counted here.
        row("totals that are not the sum of the lines",
            "SELECT COUNT(*) FROM C_MV_CPTE c WHERE ABS(c.TOTAL - "
            "(SELECT SUM(l.IMPORTE) FROM C_MV_CPTEINSUMOS l WHERE l.IDCPTE = c.IDCPTE)) >= 0.005",
            0, 0);
        row("line amounts that are not quantity times price",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE ABS(IMPORTE - ROUND(CANTIDAD * PRECIO, 2)) >= 0.005",
            0, 0);
        // Scaling by 100 and comparing with the rounded value finds a third decimal. The 1e-6
        // margin absorbs float error: 12.34 * 100 is 1233.9999999999998, which stays within it.
        row("amounts with more than two decimals",
            "SELECT COUNT(*) FROM C_MV_CPTEINSUMOS WHERE ABS(PRECIO * 100 - ROUND(PRECIO * 100)) > 1e-6 "
            "OR ABS(IMPORTE * 100 - ROUND(IMPORTE * 100)) > 1e-6",
            0, 0);
    }
    // Each run opens its own read-only connection, which closes when the statement ends.
    void counts() {
        QFETCH(QString, sql);
        QFETCH(qlonglong, min);
        QFETCH(qlonglong, max);
        const QVariant v = Db(m_path).scalar(sql);
        QVERIFY2(v.isValid(), qPrintable(sql));
        const qlonglong n = v.toLongLong();
        QVERIFY2(n >= min && n <= max,
                 qPrintable(QStringLiteral("%1 not in %2..%3").arg(n).arg(min).arg(max)));
    }

    // ORDER BY NOMBRE uses SQLite's byte-wise BINARY collation, so "RP_OC_DMR" sorts before
    // "RP_OC_Det" because 'M' precedes 'e'. The empty field of RP_OC_Det means its Archivo is
    // empty or NULL.
    void reportRegistry() {
        const QStringList expected = {
            "RP_OC|RP_OC",
            "RP_OC_Cumplimiento|RP_OC_Cumplimiento",
            "RP_OC_DMR|informes/RP_OC_DMR",
            "RP_OC_Det|",
            "RP_OC_FCCore|RP_OC_FCCore",
        };
        QCOMPARE(Db(m_path).rows("SELECT NOMBRE, Archivo FROM TA_REPORTES ORDER BY NOMBRE"), expected);
    }

    // The keys the report header and the settings loader read, as the program looks them up.
    void configuration_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("company name") << "NOMBRE"
                                      << "Repuestos del Sur S.R.L.";
        QTest::newRow("town, stored without the blank of the program's key") << "Localidad"
                                                                             << "Bahía Blanca";
        QTest::newRow("street with a quote") << "Calle"
                                             << "Av. O'Higgins";
        QTest::newRow("background colour") << "CFondo"
                                           << "16777215";
        QTest::newRow("text colour") << "CLetra"
                                     << "0";
        QTest::newRow("street number") << "NUMERO"
                                       << "1450";
        QTest::newRow("postal code") << "Cpostal"
                                     << "8000";
        QTest::newRow("phone") << "Telefono"
                               << "(0291) 455-1234";
    }
    // The key is bound as a parameter, and the value is read back unchanged, so quotes and accents
    // such as "Av. O'Higgins" and "Bahía Blanca" must survive storage. SQLite matches the
    // lower-case table name regardless of case.
    void configuration() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Db db(m_path);
        QSqlQuery q(db.db());
        q.prepare(QStringLiteral("SELECT VALOR FROM ta_configuracion WHERE CLAVE = ?"));
        q.addBindValue(key);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toString(), value);
    }

    // The lookup catalogue opens these by name with these columns; each must answer with rows.
    void lookupViews_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("VT_PROVEEDORES") << "SELECT RAZON_SOCIAL, CODIGO FROM VT_PROVEEDORES";
        QTest::newRow("V_MA_ARTICULOS") << "SELECT DESCRIPCION, IDARTICULO FROM V_MA_ARTICULOS";
        QTest::newRow("VT_CLIENTES") << "SELECT RAZON_SOCIAL, CODIGO, CONTACTO FROM VT_CLIENTES";
        QTest::newRow("MA_CONTACTOS")
            << "SELECT Nombre_y_Apellido, Domicilio, Localidad, Telefono FROM MA_CONTACTOS";
        QTest::newRow("V_TA_VENDEDORES") << "SELECT NOMBRE, IDVENDEDOR FROM V_TA_VENDEDORES";
        QTest::newRow("V_TA_TECNICOS") << "SELECT NOMBRE, IDTECNICO FROM V_TA_TECNICOS";
        QTest::newRow("V_MA_MANTENIMIENTOS") << "SELECT DESCRIPCION, CODIGO FROM V_MA_MANTENIMIENTOS";
        QTest::newRow("V_TA_CPTE purchases") << "SELECT Codigo FROM V_TA_CPTE WHERE SISTEMA = 'Compras' AND "
                                                "Codigo IN ('OC', 'FC', 'NC')";
    }
    // Three rows is the least each view must return for a lookup list to have something to choose
    // from.
    void lookupViews() {
        QFETCH(QString, sql);
        QVERIFY(Db(m_path).rows(sql).size() >= 3);
    }

    void indexes() {
        const QStringList expected = {
            "C_MV_CPTE|IX_C_MV_CPTE_Fecha|Fecha",
            "C_MV_CPTE|IX_C_MV_CPTE_Proveedor|Proveedor,Fecha,NUMERO,TC,APROBADO,GARANTIA,TOTAL",
            "C_MV_CPTE|IX_C_MV_CPTE_TC|TC",
            "C_MV_CPTE|IX_C_MV_CPTE_TC_Fecha|TC,Fecha",
            "C_MV_CPTEINSUMOS|IX_C_MV_CPTEINSUMOS_IDCPTE|IDCPTE",
            "C_MV_CPTEINSUMOS|IX_C_MV_CPTEINSUMOS_NROFORM_DMR|NROFORM_DMR",
        };
        const QStringList actual = Db(m_path).rows(
            "SELECT m.tbl_name, m.name, (SELECT group_concat(name, ',') FROM "
            "(SELECT name FROM pragma_index_info(m.name) ORDER BY seqno)) "
            "FROM sqlite_master m WHERE m.type = 'index' AND m.name LIKE 'IX_%' ORDER BY m.tbl_name, m.name");
        QCOMPARE(actual, expected);
        QVERIFY2(Db(m_path).scalar("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'C_MV_CPTE'").toInt() > 0,
                 "ANALYZE has not run");
    }

    // What the planner does with the queries the reports send.
    void queryPlans_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("index");
        QTest::newRow("narrow date range")
            << "SELECT * FROM C_MV_CPTE WHERE Fecha >= '2025-03-01' AND Fecha <= '2025-03-07'"
            << "IX_C_MV_CPTE_Fecha";
        QTest::newRow("orders in a date range")
            << "SELECT * FROM C_MV_CPTE WHERE TC = 'OC' AND Fecha BETWEEN '2025-03-01' AND '2025-03-07'"
            << "IX_C_MV_CPTE_TC_Fecha";
        QTest::newRow("one supplier") << "SELECT * FROM C_MV_CPTE WHERE Proveedor = 'P042'"
                                      << "IX_C_MV_CPTE_Proveedor";
        QTest::newRow("lines of a voucher") << "SELECT * FROM C_MV_CPTEINSUMOS WHERE IDCPTE = 12"
                                            << "IX_C_MV_CPTEINSUMOS_IDCPTE";
    }
    // rows() joins each plan row's columns with '|', and the detail column names the index chosen.
    // The trailing space in the match keeps IX_C_MV_CPTE_TC from also accepting a plan that uses
    // IX_C_MV_CPTE_TC_Fecha.
    void queryPlans() {
        QFETCH(QString, sql);
        QFETCH(QString, index);
        const QString plan =
            Db(m_path).rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql).join(QLatin1Char('\n'));
        QVERIFY2(plan.contains(QStringLiteral("INDEX ") + index + QLatin1Char(' ')), qPrintable(plan));
    }

    // The span is inclusive at both ends, and invoices and notes never fall after it.
    void dateSpan() {
        const QString path = m_dir.filePath(QStringLiteral("february.db"));
        QVERIFY(generate(path, {"--desde", "2024-02-01", "--hasta", "2024-02-29"}));
        Db db(path);
        QCOMPARE(
            db.rows("SELECT MIN(Fecha), MAX(Fecha), COUNT(DISTINCT Fecha) FROM C_MV_CPTE WHERE TC = 'OC'"),
            QStringList{"2024-02-01|2024-02-29|29"});
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM C_MV_CPTE WHERE Fecha > '2024-02-29'").toInt(), 0);
    }

    // The files an administrator reads are what the generator builds, and they run.
    void schemaFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("dialect");
        QTest::newRow("sqlite") << "db/schema-sqlite.sql" << int(oc::db::Dialect::Sqlite);
        QTest::newRow("postgresql") << "db/schema-postgresql.sql" << int(oc::db::Dialect::PostgreSql);
    }
    // The committed file must equal, byte for byte, the script the linked schema code builds for
    // that dialect. The dialect goes through the table as an int and is cast back to the enum.
    void schemaFiles() {
        QFETCH(QString, file);
        QFETCH(int, dialect);
        QFile f(octest::sourceDir() + QLatin1Char('/') + file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        const QString committed = QString::fromUtf8(f.readAll());
        QVERIFY2(committed == utf8(oc::db::schemaScript(static_cast<oc::db::Dialect>(dialect))),
                 "regenerate it with generar-demo --esquema");
    }
    // This takes the script from the command's standard output rather than from the committed
    // file. The script is split at semicolons that end a line, and the empty piece after the last
    // one is dropped. The resulting database must then hold as many views, and as many IX_
    // indexes, as the schema lists.
    void sqliteSchemaFileRuns() {
        QString script;
        QVERIFY(octest::runCommand(generator(), {"--esquema", "sqlite"}, &script) == 0);
        QStringList statements;
        for (const QString& s : script.split(QStringLiteral(";\n")))
            if (!s.trimmed().isEmpty())
                statements << s;
        const QString path = m_dir.filePath(QStringLiteral("empty.db"));
        octest::createSqliteDatabase(path, statements);
        QCOMPARE(Db(path).scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view'").toInt(),
                 int(oc::db::schemaViews().size()));
        QCOMPARE(Db(path)
                     .scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX_%'")
                     .toInt(),
                 int(oc::db::schemaIndexes().size()));
    }

private:
    // Every database the tests build lives here and is deleted with the test object.
    QTemporaryDir m_dir;
    QString m_path;
};

OC_TEST_MAIN(TestDemoDatabase)
#include "tst_demodatabase.moc"
