/*
 * Checks a report's SELECT text and works out where the engine may insert a WHERE clause and which
 * tables its formulas can name. tokenize turns the SQL into tokens, each tagged with its
 * parenthesis depth. scanQuery walks the top-level tokens to refuse forbidden clauses and to
 * collect the tables after FROM, JOIN or a comma. FieldCatalog then answers the formula engine's
 * {TABLE.COLUMN} lookups: computed fields first, then columns read from the database once per
 * table and cached. Every rejection goes through refuse as a ServiceError that names the report
 * file.
 */
#include "ReportQuery.h"

#include "DataSession.h"
#include "ReportErrors.h"
#include "TextRules.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace oc::report {

namespace {

// One lexical piece of the query. position is its index in the original string, so scanQuery can
// report where FROM and the WHERE insertion point sit. depth counts the parentheses open around
// the token, and a bracket itself carries the outer depth: in FROM (SELECT ...) x, both brackets
// and x are at 0 and the inner SELECT is at 1.
struct Token {
    enum Kind { Word, Quoted, Text, Number, Symbol } kind;
    QString text;
    qsizetype position;
    int depth;
};

// Every rejection of the query text ends here. [[noreturn]] lets callers use it as a guard with no
// return after it.
[[noreturn]] void refuse(const QString& reportPath, const QString& what) {
    throw ServiceError(
        ServiceError::InvalidArgument,
        QStringLiteral("La consulta del archivo de informe %1 no es válida: %2.").arg(reportPath, what),
        errorSource());
}

// Splits SQL into tokens, skipping comments; strings and quoted names stay whole.
QList<Token> tokenize(const QString& sql, const QString& reportPath) {
    QList<Token> out;
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // A -- comment runs to the end of the line; the newline is left for the whitespace branch.
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                refuse(reportPath, QStringLiteral("un comentario /* no se cierra"));
            i = end + 2;
            continue;
        }
        const qsizetype start = i;
        // Single quotes make a Text literal and double quotes a Quoted name. A doubled quote
        // inside, as in 'O''Brien', is an escaped quote and does not end the token. The token
        // keeps its surrounding quotes.
        if (c == u'\'' || c == u'"') {
            ++i;
            for (;;) {
                if (i >= n)
                    refuse(reportPath, c == u'\'' ? QStringLiteral("un texto entre comillas no se cierra")
                                                  : QStringLiteral("un nombre entre comillas no se cierra"));
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out << Token{c == u'\'' ? Token::Text : Token::Quoted, sql.mid(start, i - start), start, depth};
            continue;
        }
        // Words may continue with digits, _ and $, so col$1 stays one token.
        if (c.isLetter() || c == u'_') {
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'$'))
                ++i;
            out << Token{Token::Word, sql.mid(start, i - start), start, depth};
            continue;
        }
        // Numbers also take letters and dots, so 1.5e3 becomes a single Number token.
        if (c.isDigit()) {
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'.'))
                ++i;
            out << Token{Token::Number, sql.mid(start, i - start), start, depth};
            continue;
        }
        // An opening bracket raises depth for what follows but is recorded at the outer depth. The
        // closing bracket is set back to the outer depth after the decrement below.
        if (c == u'(')
            ++depth;
        out << Token{Token::Symbol, QString(c), start, c == u'(' ? depth - 1 : depth};
        if (c == u')') {
            --depth;
            out.last().depth = depth;
            // A negative depth means a ')' with no opener, and it is refused at once.
            if (depth < 0)
                refuse(reportPath, QStringLiteral("sobra un paréntesis de cierre"));
        }
        ++i;
    }
    // Any bracket still open at the end is refused as well, so every token's depth is known to be
    // balanced.
    if (depth != 0)
        refuse(reportPath, QStringLiteral("falta cerrar un paréntesis"));
    return out;
}

// Matches only Word tokens, ignoring case, so a quoted "FROM" or a string 'FROM' never counts as
// the keyword.
bool is(const Token& t, const char* word) {
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Words that can follow a table name and must not be taken as its alias: in FROM a LEFT JOIN b,
// LEFT is not a's alias.
bool isClauseWord(const Token& t) {
    static const char* const words[] = {"ON",    "USING", "JOIN",    "LEFT",   "RIGHT",     "INNER",  "OUTER",
                                        "CROSS", "FULL",  "NATURAL", "WHERE",  "GROUP",     "HAVING", "ORDER",
                                        "LIMIT", "UNION", "WINDOW",  "EXCEPT", "INTERSECT", "OFFSET"};
    for (const char* w : words)
        if (is(t, w))
            return true;
    return false;
}

// Strips the surrounding double quotes and turns "" back into ": "a""b" gives a"b. Tokens of other
// kinds come back unchanged.
QString unquoted(const Token& t) {
    if (t.kind != Token::Quoted)
        return t.text;
    return t.text.mid(1, t.text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

// Maps an SQLite declared type by substring, in this order. DATETIME gives Date, because DATE and
// TIME are tested first. INTEGER, NUMERIC, DOUBLE and BOOLEAN give Number. An empty declaration
// gives Unknown, and anything else, such as VARCHAR(40), gives Text.
formula::FieldType typeFromDeclared(const QString& declared) {
    const QString d = declared.toUpper();
    if (d.contains(u"DATE") || d.contains(u"TIME"))
        return {formula::FieldType::Date};
    if (d.contains(u"INT") || d.contains(u"REAL") || d.contains(u"NUM") || d.contains(u"DEC") ||
        d.contains(u"DOUB") || d.contains(u"FLOA") || d.contains(u"BOOL"))
        return {formula::FieldType::Number};
    if (d.isEmpty())
        return {formula::FieldType::Unknown};
    return {formula::FieldType::Text};
}

// Maps the type the driver reports for a field. Types not listed, such as QTime or QByteArray,
// give Unknown.
formula::FieldType typeFromMeta(QMetaType type) {
    switch (type.id()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return {formula::FieldType::Date};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::Bool:
        return {formula::FieldType::Number};
    case QMetaType::QString:
        return {formula::FieldType::Text};
    default:
        return {formula::FieldType::Unknown};
    }
}

} // namespace

QueryShape scanQuery(const QString& sql, const QString& reportPath) {
    const QList<Token> tokens = tokenize(sql, reportPath);
    if (tokens.isEmpty() || !is(tokens.first(), "SELECT"))
        refuse(reportPath, QStringLiteral("debe empezar con SELECT"));

    QueryShape shape;
    bool expectTable = false;
    // Parameter markers and ';' are refused at any depth, before the depth filter. The clause
    // checks below apply only to top-level tokens, so a WHERE or ORDER BY inside a sub-select is
    // allowed.
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.kind == Token::Symbol && t.text == u"?")
            refuse(reportPath,
                   QStringLiteral("no puede llevar parámetros '?': los valores llegan por las fórmulas"));
        if (t.kind == Token::Symbol && t.text == u";")
            refuse(reportPath, QStringLiteral("debe ser una sola sentencia, sin ';'"));
        if (t.depth != 0)
            continue;
        // Everything before the first top-level FROM is the select list and is skipped. FROM
        // records its position and makes the next top-level token a table.
        if (shape.fromPosition < 0) {
            if (is(t, "FROM")) {
                shape.fromPosition = t.position;
                expectTable = true;
            }
            continue;
        }
        if (is(t, "WHERE"))
            refuse(reportPath,
                   QStringLiteral(
                       "no debe llevar WHERE: la fórmula de selección y el filtro «filter» forman el WHERE"));
        if (is(t, "ORDER"))
            refuse(reportPath,
                   QStringLiteral("no debe llevar ORDER BY: el orden se indica en «sort» y «groups»"));
        if (is(t, "LIMIT") || is(t, "OFFSET") || is(t, "UNION") || is(t, "EXCEPT") || is(t, "INTERSECT"))
            refuse(reportPath, QStringLiteral("no puede llevar %1").arg(t.text.toUpper()));
        // The first top-level GROUP, HAVING or WINDOW after FROM marks where the WHERE goes,
        // because a WHERE must come before them.
        if ((is(t, "GROUP") || is(t, "HAVING") || is(t, "WINDOW")) && shape.wherePosition < 0)
            shape.wherePosition = t.position;

        // A JOIN or a top-level comma announces another table, so the next token is read as one.
        if (is(t, "JOIN") || (t.kind == Token::Symbol && t.text == u",")) {
            expectTable = true;
            continue;
        }
        if (!expectTable)
            continue;
        expectTable = false;
        if (t.kind != Token::Word && t.kind != Token::Quoted)
            continue; // a sub-select: its columns are not known by name
        QueryShape::Table table;
        table.name = unquoted(t);
        qsizetype next = k + 1;
        // schema.table
        if (next + 1 < tokens.size() && tokens[next].kind == Token::Symbol && tokens[next].text == u".") {
            // The name after the dot replaces the schema: in FROM ventas.facturas f the table is
            // facturas and f is its alias.
            table.name = unquoted(tokens[next + 1]);
            next += 2;
        }
        if (next < tokens.size() && is(tokens[next], "AS"))
            ++next;
        // A following word or quoted name is the alias unless it starts the next clause: in FROM
        // facturas JOIN clientes, JOIN is not an alias.
        if (next < tokens.size() &&
            (tokens[next].kind == Token::Word || tokens[next].kind == Token::Quoted) &&
            !isClauseWord(tokens[next]))
            table.alias = unquoted(tokens[next]);
        shape.tables << table;
    }
    if (shape.fromPosition < 0)
        refuse(reportPath, QStringLiteral("le falta FROM"));
    if (shape.tables.isEmpty())
        refuse(reportPath, QStringLiteral("no se encuentra ninguna tabla después de FROM"));
    // With no GROUP BY, HAVING or WINDOW, the WHERE is appended at the end of the text.
    if (shape.wherePosition < 0)
        shape.wherePosition = sql.size();
    return shape;
}

formula::Dialect dialectOf(const QSqlDatabase& db) {
    // Any driver other than QSQLITE is treated as PostgreSQL.
    return db.driverName() == QLatin1String("QSQLITE") ? formula::Dialect::SQLite
                                                       : formula::Dialect::PostgreSQL;
}

FieldCatalog::FieldCatalog(QSqlDatabase db, formula::Dialect dialect, const QueryShape& shape,
                           const QList<ComputedField>& computed)
    : m_db(std::move(db)), m_dialect(dialect), m_shape(shape), m_computed(computed) {}

const QueryShape::Table* FieldCatalog::tableFor(const QString& name) const {
    // The name the query gives a table (its alias) first, then a table's own name.
    for (const QueryShape::Table& t : m_shape.tables)
        if (!t.alias.isEmpty() && t.alias.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    // Falls back to a table's own name, so a formula can use either name; the first matching table
    // listed wins.
    for (const QueryShape::Table& t : m_shape.tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Loads a table's columns once and caches them under the upper-cased name. loaded is set before
// any query runs, so a table that cannot be read, or a name that is not a plain identifier, is not
// looked up again and simply has no columns.
FieldCatalog::TableColumns& FieldCatalog::columnsOf(const QString& table) {
    TableColumns& cols = m_tables[table.toUpper()];
    if (cols.loaded)
        return cols;
    cols.loaded = true;
    if (!isPlainIdentifier(table))
        return cols;
    if (m_db.driverName() == QLatin1String("QSQLITE")) {
        // SQLite reports a declared type per column (also for views), which tells dates from texts.
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            while (q.next())
                cols.columns.insert(q.value(1).toString().toUpper(), typeFromDeclared(q.value(2).toString()));
    } else {
        // The server keeps unquoted names in lower case (c_mv_cpte); the driver looks names up as
        // given.
        QSqlRecord rec = m_db.record(table);
        // When the name as written finds nothing, the lower-case and then the upper-case spellings
        // are tried.
        if (rec.isEmpty())
            rec = m_db.record(table.toLower());
        if (rec.isEmpty())
            rec = m_db.record(table.toUpper());
        for (int i = 0; i < rec.count(); ++i)
            cols.columns.insert(rec.fieldName(i).toUpper(), typeFromMeta(rec.field(i).metaType()));
    }
    return cols;
}

// Computed fields win over table columns of the same name and come back as their SQL for this
// dialect. Otherwise both names must be plain identifiers, the table must be one the query reads,
// and the column must exist. The result qualifies the column with the alias when there is one: for
// table facturas with alias f, both {FACTURAS.total} and {F.total} give f.total.
std::optional<QString> FieldCatalog::resolve(const QString& table, const QString& column) {
    for (const ComputedField& f : m_computed)
        if (f.table.compare(table, Qt::CaseInsensitive) == 0 &&
            f.column.compare(column, Qt::CaseInsensitive) == 0)
            return f.sql.forDialect(m_dialect);
    if (!isPlainIdentifier(table) || !isPlainIdentifier(column))
        return std::nullopt;
    const QueryShape::Table* t = tableFor(table);
    if (!t)
        return std::nullopt;
    if (!columnsOf(t->name).columns.contains(column.toUpper()))
        return std::nullopt;
    return (t->alias.isEmpty() ? t->name : t->alias) + u'.' + column;
}

// Same lookup as resolve but without the identifier check. An unknown table or column gives a
// default FieldType.
formula::FieldType FieldCatalog::type(const QString& table, const QString& column) {
    for (const ComputedField& f : m_computed)
        if (f.table.compare(table, Qt::CaseInsensitive) == 0 &&
            f.column.compare(column, Qt::CaseInsensitive) == 0)
            return f.type;
    const QueryShape::Table* t = tableFor(table);
    if (!t)
        return {};
    return columnsOf(t->name).columns.value(column.toUpper(), formula::FieldType{});
}

// The lambda keeps the this pointer, so the catalog must outlive the resolver it hands out.
formula::FieldResolver FieldCatalog::resolver() {
    return [this](const QString& table, const QString& column) { return resolve(table, column); };
}

// Same lifetime rule as resolver.
formula::FieldTypeResolver FieldCatalog::typeResolver() {
    return [this](const QString& table, const QString& column) { return type(table, column); };
}

} // namespace oc::report
