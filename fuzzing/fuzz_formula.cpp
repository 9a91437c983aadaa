// The formula language reads report files and the selection built from typed ranges. Any text must
// parse or be refused with a FormulaError; a parsed condition must evaluate, describe itself and
// compile for both databases, and the SQLite text must be SQL that SQLite accepts with exactly the
// values bound that the compiler hands out.

#include "FuzzSupport.h"

#include "Formula.h"

#include <QDate>

#include <sqlite3.h>

using namespace oc::formula;

namespace {

sqlite3* db = nullptr;

// A table with one column per kind of field the compiler knows, and rows that hold the values the
// suite's tables hold: padded texts, a quote, numbers, ISO dates, nulls.
void openDatabase() {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        ocfuzz::fail("sqlite3_open", QString());
    const char* setUp = "CREATE TABLE f(t TEXT, n NUMERIC, d TEXT, u);"
                        "INSERT INTO f VALUES('P001', 10, '2026-02-28', 'abc');"
                        "INSERT INTO f VALUES(' Av. O''Higgins ', 2.5, '2025-12-31', 7);"
                        "INSERT INTO f VALUES(NULL, NULL, NULL, NULL);"
                        "INSERT INTO f VALUES('', 0, '2026-01-01', '');";
    if (sqlite3_exec(db, setUp, nullptr, nullptr, nullptr) != SQLITE_OK)
        ocfuzz::fail("create the table", QString::fromUtf8(sqlite3_errmsg(db)));
}

// Every field of a formula lands on one of the four columns, chosen by its name; a table named
// NOPE does not exist in the report, so unknown fields are exercised too.
QChar columnOf(const QString& table, const QString& column) {
    Q_UNUSED(table);
    const char kinds[] = {'t', 'n', 'd', 'u'};
    return QChar::fromLatin1(kinds[qHash(column.toUpper()) % 4]);
}

std::optional<QString> resolve(const QString& table, const QString& column) {
    if (table.compare(QLatin1String("NOPE"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return QStringLiteral("f.") + columnOf(table, column);
}

FieldType typeOf(const QString& table, const QString& column) {
    switch (columnOf(table, column).toLatin1()) {
    case 't':
        return {FieldType::Text};
    case 'n':
        return {FieldType::Number};
    case 'd':
        return {FieldType::Date};
    default:
        return {FieldType::Unknown};
    }
}

FormulaValues reportFormulas() {
    FormulaValues v;
    v.insert(QStringLiteral("NOMBREEMPRESA"), QStringLiteral("Av. O'Higgins"));
    v.insert(QStringLiteral("AGRUPARPORPROVEEDOR"), QStringLiteral("-1"));
    v.insert(QStringLiteral("RESALTARGARANTIAS"), QStringLiteral("0"));
    v.insert(QStringLiteral("CANTIDAD"), qlonglong(5));
    v.insert(QStringLiteral("DESDE"), QDate(2026, 2, 1));
    v.insert(QStringLiteral("VACIO"), QVariant());
    return v;
}

QVariant rowValue(const QString& table, const QString& column) {
    switch (columnOf(table, column).toLatin1()) {
    case 't':
        return QStringLiteral(" Av. O'Higgins ");
    case 'n':
        return 2.5;
    case 'd':
        return QDate(2025, 12, 31);
    default:
        return QVariant();
    }
}

void bind(sqlite3_stmt* stmt, int index, const QVariant& v) {
    int rc = SQLITE_OK;
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    default:
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            const QByteArray text = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
    if (rc != SQLITE_OK)
        ocfuzz::fail("bind", QString::fromUtf8(sqlite3_errmsg(db)));
}

// The compiled condition runs as the WHERE clause of a query on the table.
void runOnSqlite(const Sql& sql) {
    const QByteArray query = "SELECT count(*) FROM f WHERE " + sql.text.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query.constData(), int(query.size()), &stmt, nullptr) != SQLITE_OK)
        ocfuzz::fail("SQLite refuses the compiled condition",
                     sql.text + QStringLiteral(" -> ") + QString::fromUtf8(sqlite3_errmsg(db)));
    OC_FUZZ_CHECK(sqlite3_bind_parameter_count(stmt) == sql.binds.size(), sql.text);
    for (int i = 0; i < sql.binds.size(); ++i)
        bind(stmt, i + 1, sql.binds[i]);
    const int rc = sqlite3_step(stmt);
    const QString error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    OC_FUZZ_CHECK(rc == SQLITE_ROW, sql.text + QStringLiteral(" -> ") + error);
}

// Placeholders outside the SQL text's own quoted literals (the compiler writes a few fixed ones, such
// as the pattern PostgreSQL's tonumber uses).
qsizetype placeholders(const QString& sql) {
    qsizetype count = 0;
    bool quoted = false;
    for (QChar c : sql) {
        if (c == u'\'')
            quoted = !quoted;
        else if (c == u'?' && !quoted)
            ++count;
    }
    return count;
}

void compileAndCheck(const NodePtr& node, const FormulaValues& formulas) {
    for (Dialect dialect : {Dialect::SQLite, Dialect::PostgreSQL}) {
        Sql sql;
        try {
            sql = compileCondition(node, resolve, typeOf, formulas, dialect);
        } catch (const FormulaError& e) {
            OC_FUZZ_CHECK(!e.message.isEmpty(), e.detail);
            continue;
        }
        // Every literal is bound, never spliced into the text: one placeholder per value.
        OC_FUZZ_CHECK(placeholders(sql.text) == sql.binds.size(), sql.text);
        OC_FUZZ_CHECK(!sql.isConstant || sql.constantValue.metaType().id() == QMetaType::Bool, sql.text);
        if (dialect == Dialect::SQLite)
            runOnSqlite(sql);
    }
}

// A text written between quotes with its quotes doubled reads back as the same text.
void checkQuoting(const QString& text) {
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    const QString formula = QStringLiteral("{C_MV_CPTE.Proveedor} = '") + doubled + u'\'';
    try {
        const NodePtr node = parse(formula);
        OC_FUZZ_CHECK(node && node->kind == Node::Kind::Compare && node->right &&
                          node->right->kind == Node::Kind::Text && node->right->value.toString() == text,
                      formula);
    } catch (const FormulaError& e) {
        ocfuzz::fail("a quoted text does not read back", formula + QStringLiteral(" -> ") + e.message);
    }
    try {
        const auto assignment = parseAssignment(QStringLiteral("Nombreempresa = '") + doubled + u'\'');
        OC_FUZZ_CHECK(assignment && assignment->second.toString() == text, text);
    } catch (const FormulaError& e) {
        ocfuzz::fail("a quoted assignment does not read back", text + QStringLiteral(" -> ") + e.message);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ocfuzz::setUp();
    openDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(ocfuzz::view(data, size));
    static const FormulaValues formulas = reportFormulas();

    try {
        if (const auto assignment = parseAssignment(text)) {
            OC_FUZZ_CHECK(!assignment->first.isEmpty(), text);
            const int type = assignment->second.metaType().id();
            OC_FUZZ_CHECK(type == QMetaType::QString || type == QMetaType::LongLong ||
                              type == QMetaType::Double || type == QMetaType::QDate,
                          text);
        }
    } catch (const FormulaError& e) {
        OC_FUZZ_CHECK(e.position >= 0 && e.position <= text.size(), e.message);
    }

    checkQuoting(text);

    NodePtr node;
    try {
        node = parse(text);
    } catch (const FormulaError& e) {
        OC_FUZZ_CHECK(e.position >= 0 && e.position <= text.size(), e.message);
        return 0;
    }
    if (!node)
        return 0;

    fieldsOf(node);
    formulasOf(node);
    describeSelection(node);
    try {
        evaluate(node, rowValue, formulas);
    } catch (const FormulaError& e) {
        OC_FUZZ_CHECK(!e.message.isEmpty(), e.detail);
    }
    compileAndCheck(node, formulas);
    return 0;
}
