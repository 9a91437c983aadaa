#include "PreparedReport.h"

#include "DataSession.h"
#include "DateText.h"
#include "ReportErrors.h"
#include "ReportQuery.h"
#include "ReportSql.h"
#include "ReportText.h"
#include "TextRules.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace oc::report {

namespace {

// The names every text of a report may use besides formulas and columns.
const QStringList& specialNames() {
    static const QStringList names = {QStringLiteral("Title"),     QStringLiteral("Selection"),
                                      QStringLiteral("PrintDate"), QStringLiteral("PageNumber"),
                                      QStringLiteral("PageCount"), QStringLiteral("Count")};
    return names;
}

QString reportName(const ReportDefinition& def) {
    return QFileInfo(def.filePath).fileName();
}

void warn(const QString& text) {
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// The suite inserts header values between quotes without doubling the quotes inside them
// ("Direccion = 'Av. O'Higgins 123'"). When the strict reading fails, such a text is still read: the
// value is everything between the first quote after '=' and the last quote.
std::optional<std::pair<QString, QVariant>> readAssignment(const QString& text) {
    try {
        return formula::parseAssignment(text);
    } catch (const formula::FormulaError& e) {
        const qsizetype eq = text.indexOf(u'=');
        const qsizetype open = text.indexOf(u'\'', eq + 1);
        const qsizetype close = text.lastIndexOf(u'\'');
        const QString name = text.left(qMax<qsizetype>(eq, 0)).trimmed();
        if (eq > 0 && open > eq && close > open && isPlainIdentifier(name) &&
            text.mid(eq + 1, open - eq - 1).trimmed().isEmpty() && text.mid(close + 1).trimmed().isEmpty())
            return std::make_pair(name, QVariant(text.mid(open + 1, close - open - 1)));
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("La asignación de fórmula «%1» no se puede leer: %2").arg(text, e.message),
            errorSource());
    }
}

formula::NodePtr parseOrFail(const QString& text, const QString& what) {
    try {
        return formula::parse(text);
    } catch (const formula::FormulaError& e) {
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("%1 no se puede leer: %2").arg(what, e.message), errorSource());
    }
}

void requireFields(const formula::NodePtr& node, FieldCatalog& catalog, const QString& what,
                   const ReportDefinition& def) {
    if (!node)
        return;
    for (const auto& [table, column] : formula::fieldsOf(node))
        if (!catalog.resolve(table, column))
            throw ServiceError(
                ServiceError::InvalidArgument,
                QStringLiteral("%1 usa el campo {%2.%3}, que la consulta del informe %4 no tiene.")
                    .arg(what, table, column, reportName(def)),
                errorSource());
}

formula::Sql compileOrFail(const formula::NodePtr& node, FieldCatalog& catalog,
                           const formula::FormulaValues& values, formula::Dialect dialect,
                           const QString& what) {
    try {
        return formula::compileCondition(node, catalog.resolver(), catalog.typeResolver(), values, dialect);
    } catch (const formula::FormulaError& e) {
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("%1 no es válida: %2").arg(what, e.message), errorSource());
    }
}

// The conditions of a top-level AND, in order (a condition that is no AND is one part).
QList<formula::NodePtr> conjuncts(const formula::NodePtr& node) {
    QList<formula::NodePtr> parts;
    QList<formula::NodePtr> pending;
    if (node)
        pending << node;
    while (!pending.isEmpty()) {
        const formula::NodePtr n = pending.takeFirst();
        if (n->kind == formula::Node::Kind::And) {
            pending.prepend(n->right);
            pending.prepend(n->left);
            continue;
        }
        parts << n;
    }
    return parts;
}

// The parts joined by AND again; none gives no condition.
formula::NodePtr allOf(const QList<formula::NodePtr>& parts) {
    formula::NodePtr out;
    for (const formula::NodePtr& part : parts) {
        if (!out) {
            out = part;
            continue;
        }
        auto both = std::make_shared<formula::Node>();
        both->kind = formula::Node::Kind::And;
        both->left = out;
        both->right = part;
        out = both;
    }
    return out;
}

// Whether the condition names fields, and only fields of the table.
bool namesOnlyTable(const formula::NodePtr& node, const QString& table) {
    const auto fields = formula::fieldsOf(node);
    return !fields.isEmpty() && std::all_of(fields.begin(), fields.end(), [&](const auto& f) {
        return f.first.compare(table, Qt::CaseInsensitive) == 0;
    });
}

// The part of the selection the page header describes: the conditions of the top-level AND whose
// fields the report gives a label to. A clause the report implies (the DMR reports's own "has a DMR
// number") reads badly as a range and is left to the title.
formula::NodePtr describedPart(const formula::NodePtr& node, const QHash<QString, QString>& labels) {
    QList<formula::NodePtr> parts;
    for (const formula::NodePtr& n : conjuncts(node)) {
        const auto fields = formula::fieldsOf(n);
        const bool labelled =
            !fields.isEmpty() && std::all_of(fields.begin(), fields.end(), [&](const auto& f) {
                return labels.contains((f.first + u'.' + f.second).toUpper());
            });
        if (labelled)
            parts << n;
    }
    return allOf(parts);
}

} // namespace

std::optional<QString> PreparedReport::reportWideName(const QString& name, const QDateTime& printedAt) const {
    if (name.compare(u"Title", Qt::CaseInsensitive) == 0)
        return definition.title;
    if (name.compare(u"Selection", Qt::CaseInsensitive) == 0)
        return selectionDescription;
    if (name.compare(u"PrintDate", Qt::CaseInsensitive) == 0)
        return formatReportDate(printedAt.date());
    return std::nullopt;
}

QString PreparedReport::formulaText(const QString& name) const {
    const QVariant v = formulas.value(name.toUpper());
    if (v.typeId() == QMetaType::QDate)
        return formatReportDate(v.toDate());
    return v.toString();
}

int PreparedReport::resultColumn(const QString& name) const {
    for (int i = 0; i < resultColumns.size(); ++i)
        if (resultColumns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

ReportConnection::ReportConnection(const PreparedReport& report)
    : ReportConnection(report.connectionText, report.session) {}

ReportConnection::ReportConnection(const QString& connectionText, const ConnectionParameters& session)
    : m_name(QStringLiteral("oc-report-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    m_db = openConnectionFromText(connectionText, m_name, session);
    // A report only reads. On a server every transaction of its connection is read-only, whatever
    // the destination and whatever a report file's query calls, so a report can never change the
    // suite's data. (SQLite files are opened read-only already.) An ODBC source that is not
    // PostgreSQL does not know the statement and is left as it is.
    const QString driver = m_db.driverName();
    if (driver == QLatin1String("QPSQL") || driver == QLatin1String("QODBC")) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")) &&
            driver == QLatin1String("QPSQL")) {
            const QString why = q.lastError().text().trimmed();
            q = QSqlQuery();
            m_db.close();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw ServiceError(ServiceError::DatabaseError,
                               QStringLiteral("No se pudo preparar la conexión del informe: %1").arg(why),
                               errorSource());
        }
        // PostgreSQL compiles a statement it expects to be costly (a full list on a large table)
        // to machine code before the first row: about 25 ms at a million orders, paid by every
        // report's first page and by each of its passes, and not won back, since the report takes
        // its rows no faster than it lays them out. A server without the setting (before version
        // 11) or a source that is not PostgreSQL refuses it; the report reads as before.
        q.exec(QStringLiteral("SET jit = off"));
    }
}

ReportConnection::~ReportConnection() {
    if (m_inTransaction)
        m_db.rollback();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void ReportConnection::beginSnapshot() {
    if (m_inTransaction)
        return;
    m_inTransaction = m_db.transaction();
    if (m_inTransaction && m_db.driverName() == QLatin1String("QPSQL")) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    }
}

namespace {

// A server that goes away mid-read reports a connection failure (class 08), an administrator's or
// the server's shutdown (57P), or, after the rows, nothing of its own at all.
bool lostConnectionCode(const QString& code) {
    return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"));
}

bool connectionLost(const QSqlQuery& query, const PreparedReport& report) {
    return report.dialect != formula::Dialect::SQLite &&
           (lostConnectionCode(query.lastError().nativeErrorCode()) || !query.driver() ||
            !query.driver()->isOpen());
}

// The failure of a read that stopped before the rows ended; `lost` when the connection went.
ServiceError readFailedError(const QSqlQuery& query, const PreparedReport& report, bool lost) {
    const QString why = query.lastError().text().trimmed();
    const QString what =
        lost ? QStringLiteral("Se perdió la conexión con la base de datos mientras se leía el informe %1")
             : QStringLiteral("La lectura de los datos del informe %1 falló");
    return ServiceError(ServiceError::DatabaseError,
                        (what + (why.isEmpty() ? QString() : QStringLiteral(" (%2)")) +
                         QStringLiteral(": el informe no se generó."))
                            .arg(reportName(report.definition), why),
                        errorSource());
}

// PostgreSQL's own driver runs a prepared statement as an SQL EXECUTE, and the server runs an
// EXECUTE to its end, keeping every row, before it sends the first one: page 1 of a million orders
// would wait for all of them. A plain statement is sent row by row as the server finds them. So on
// that driver the values go into the statement's text the way the driver itself puts them into its
// EXECUTE: each formatted and escaped by the driver, as a literal of its type. A '?' inside a quoted
// literal or name is text, not a place for a value. Empty when the count of places and values
// differ (the statement is then prepared as usual, and fails as it would have).
QString withValuesInPlace(const QString& sql, const QVariantList& binds, const QSqlDriver& driver) {
    QString text;
    text.reserve(sql.size() + 16 * binds.size());
    qsizetype next = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            if (next == binds.size())
                return {};
            const QVariant& value = binds[next++];
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            text += driver.formatValue(field);
            continue;
        }
        text += c;
    }
    return next == binds.size() ? text : QString();
}

bool isPostgresDriver(const QSqlQuery& query) {
    const QSqlDriver* driver = query.driver();
    if (!driver)
        return false;
    // The driver hands out its libpq connection; its type is named by the typedef or by the struct.
    const char* handle = driver->handle().typeName();
    return qstrcmp(handle, "PGconn*") == 0 || qstrcmp(handle, "pg_conn*") == 0;
}

} // namespace

void execReportQuery(QSqlQuery& query, const QString& sql, const QVariantList& binds,
                     const PreparedReport& report) {
    query.setForwardOnly(true);
    if (report.dialect != formula::Dialect::SQLite)
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    auto fail = [&] {
        // A driver that reads the whole result before exec() returns meets a server gone away
        // mid-result here, not after the rows: the same loss, said the same way.
        if (connectionLost(query, report))
            throw readFailedError(query, report, true);
        throw ServiceError(ServiceError::DatabaseError,
                           QStringLiteral("La consulta del informe %1 falló: %2")
                               .arg(reportName(report.definition), query.lastError().text().trimmed()),
                           errorSource());
    };
    QVariantList values;
    values.reserve(binds.size());
    for (const QVariant& v : binds) {
        // Qt binds a null QString as SQL NULL; an empty text in a formula ('') means the empty text.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            values << QVariant(QStringLiteral(""));
        else
            values << v;
    }
    if (isPostgresDriver(query)) {
        if (const QString text = withValuesInPlace(sql, values, *query.driver()); !text.isEmpty()) {
            if (!query.exec(text))
                fail();
            return;
        }
    }
    if (!query.prepare(sql))
        fail();
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec())
        fail();
}

void requireAllRowsRead(const QSqlQuery& query, const PreparedReport& report) {
    // The driver closed under the query counts as a failure even when the query holds no error.
    if (query.lastError().type() == QSqlError::NoError && query.driver() && query.driver()->isOpen())
        return;
    // After the rows, a server's silence is a lost connection too.
    const bool server = report.dialect != formula::Dialect::SQLite;
    throw readFailedError(query, report,
                          connectionLost(query, report) ||
                              (server && query.lastError().nativeErrorCode().isEmpty()));
}

ServiceError rowCountMismatchError(const PreparedReport& report, qint64 counted, qint64 read) {
    return ServiceError(ServiceError::DatabaseError,
                        QStringLiteral("Los datos del informe %1 cambiaron mientras se leían: se contaron %2 "
                                       "filas y se leyeron %3; el informe no se generó.")
                            .arg(reportName(report.definition))
                            .arg(counted)
                            .arg(read),
                        errorSource());
}

namespace {

// The report formulas: the file's defaults, then the assignments in order. An assignment to a
// formula the report does not have is left out with a warning.
formula::FormulaValues assignFormulas(const ReportDefinition& def, const QStringList& assignments) {
    formula::FormulaValues formulas;
    // Read once, when the report is prepared: both passes and the summary count late days to the
    // same day, even across midnight.
    formulas.insert(runDateFormula().toUpper(), QDate::currentDate());
    for (const auto& [name, value] : def.formulas)
        formulas.insert(name.toUpper(), value);
    for (const QString& text : assignments) {
        if (text.trimmed().isEmpty())
            continue; // the empty text is no assignment
        const auto assignment = readAssignment(text);
        if (!assignment)
            continue;
        const QString key = assignment->first.toUpper();
        if (!formulas.contains(key)) {
            warn(
                QStringLiteral("Aviso: el informe %1 no tiene la fórmula «%2»; se ignora la asignación «%3».")
                    .arg(reportName(def), assignment->first, text));
            continue;
        }
        QVariant value = assignment->second;
        if (key == runDateFormula().toUpper() && value.typeId() != QMetaType::QDate) {
            // The day of the run is compared with dates in the database: it must be a date.
            const QDate day = parseUserDate(value.toString());
            if (!day.isValid())
                throw ServiceError(ServiceError::InvalidArgument,
                                   QStringLiteral("La fórmula «%1» debe ser una fecha, como Date(2026,3,15): "
                                                  "«%2» no lo es.")
                                       .arg(runDateFormula(), value.toString()),
                                   errorSource());
            value = day;
        }
        formulas.insert(key, value);
    }
    return formulas;
}

// Groups are switched on or off by report formulas alone, before any row is read.
QList<int> switchedOnGroups(const ReportDefinition& def, const formula::FormulaValues& formulas) {
    QList<int> active;
    for (int i = 0; i < def.groups.size(); ++i) {
        const Group& g = def.groups[i];
        const formula::NodePtr when =
            parseOrFail(g.when, QStringLiteral("La condición del grupo %1").arg(g.key));
        if (!when) {
            active << i;
            continue;
        }
        if (!formula::fieldsOf(when).isEmpty())
            throw ServiceError(
                ServiceError::InvalidArgument,
                QStringLiteral("La condición del grupo %1 del informe %2 sólo puede usar fórmulas del "
                               "informe, no campos.")
                    .arg(g.key, reportName(def)),
                errorSource());
        try {
            if (formula::isSelected(formula::evaluate(when, formula::RowAccessor(), formulas)))
                active << i;
        } catch (const formula::FormulaError& e) {
            throw ServiceError(
                ServiceError::InvalidArgument,
                QStringLiteral("La condición del grupo %1 no es válida: %2").arg(g.key, e.message),
                errorSource());
        }
    }
    return active;
}

// The conditions of a report as read: the selection, the report's own filter and the highlight
// condition, each null when there is none.
struct ReportConditions {
    formula::NodePtr whole;     // the selection as given, for the page header
    formula::NodePtr selection; // the selection on the report's own rows
    formula::NodePtr lines;     // the selection on the rows' lines (a report with «lines»)
    formula::NodePtr filter;
    formula::NodePtr highlight;
};

ReportConditions parseConditions(const QString& selectionFormula, const ReportDefinition& def) {
    ReportConditions c;
    c.whole = parseOrFail(selectionFormula, QStringLiteral("La fórmula de selección"));
    c.selection = c.whole;
    if (def.lines) {
        // The conditions on the lines alone select rows by their lines; all of them must hold on one
        // and the same line (an article range is one line's article, not two lines' articles).
        QList<formula::NodePtr> own;
        QList<formula::NodePtr> onLines;
        for (const formula::NodePtr& part : conjuncts(c.whole))
            (namesOnlyTable(part, def.lines->table) ? onLines : own) << part;
        c.selection = allOf(own);
        c.lines = allOf(onLines);
    }
    c.filter = parseOrFail(def.filter, QStringLiteral("El filtro del informe"));
    if (def.highlight)
        c.highlight = parseOrFail(def.highlight->when, QStringLiteral("La condición de resaltado"));
    return c;
}

// Every field the conditions name must be one the report's query reads (a line's field: one of the
// lines' table).
void requireConditionFields(const ReportConditions& c, FieldCatalog& catalog, FieldCatalog& lineCatalog,
                            const ReportDefinition& def) {
    requireFields(c.selection, catalog, QStringLiteral("La fórmula de selección"), def);
    requireFields(c.lines, lineCatalog, QStringLiteral("La fórmula de selección"), def);
    requireFields(c.filter, catalog, QStringLiteral("El filtro del informe"), def);
    requireFields(c.highlight, catalog, QStringLiteral("La condición de resaltado"), def);
}

// The name the lines' table has inside its EXISTS, apart from every name of the report's query.
const QString kLineAlias = QStringLiteral("OC_LINEA");

// The catalog of the lines' fields: the lines' table under its alias.
QueryShape lineShape(const ReportDefinition& def) {
    QueryShape shape;
    if (def.lines)
        shape.tables << QueryShape::Table{def.lines->table, kLineAlias};
    return shape;
}

// "Has at least one line on which the conditions hold", correlated on the owner's key so the
// database reads only the row's own lines (by the index on the lines' owner column).
formula::Sql compileLines(const ReportConditions& c, FieldCatalog& catalog, FieldCatalog& lineCatalog,
                          const PreparedReport& r) {
    const LineTable& lines = *r.definition.lines;
    const std::optional<QString> owner = catalog.resolve(lines.ownerTable, lines.ownerColumn);
    if (!owner)
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("El campo {%1.%2} de «lines.owner» no está en la consulta del "
                                          "informe %3.")
                               .arg(lines.ownerTable, lines.ownerColumn, reportName(r.definition)),
                           errorSource());
    formula::Sql onLine =
        compileOrFail(c.lines, lineCatalog, r.formulas, r.dialect, QStringLiteral("La fórmula de selección"));
    if (onLine.isConstant)
        return onLine;
    onLine.text = QStringLiteral("EXISTS (SELECT 1 FROM %1 %2 WHERE %2.%3 = %4 AND (%5))")
                      .arg(lines.table, kLineAlias, lines.column, *owner, onLine.text);
    return onLine;
}

// The selection and the report's own filter together make the WHERE.
SqlFragment compileWhere(const ReportConditions& c, FieldCatalog& catalog, FieldCatalog& lineCatalog,
                         const PreparedReport& r) {
    QList<formula::Sql> conditions;
    if (c.selection)
        conditions << compileOrFail(c.selection, catalog, r.formulas, r.dialect,
                                    QStringLiteral("La fórmula de selección"));
    if (c.lines)
        conditions << compileLines(c, catalog, lineCatalog, r);
    if (c.filter)
        conditions << compileOrFail(c.filter, catalog, r.formulas, r.dialect,
                                    QStringLiteral("El filtro del informe"));
    return combineWhere(conditions);
}

SqlFragment compileHighlight(const ReportConditions& c, FieldCatalog& catalog, const PreparedReport& r) {
    if (!c.highlight)
        return {};
    return highlightFlag(compileOrFail(c.highlight, catalog, r.formulas, r.dialect,
                                       QStringLiteral("La condición de resaltado")));
}

// Runs the query once without rows: its SQL is checked now, before any page is drawn, and its result
// columns named.
QStringList probeResultColumns(ReportConnection& connection, const ReportSql& sql, const PreparedReport& r) {
    QSqlQuery probe(connection.database());
    execReportQuery(probe, sql.probeSql, sql.rowBinds, r);
    const QSqlRecord rec = probe.record();
    QStringList columns;
    for (int i = 0; i < rec.count(); ++i)
        columns << rec.fieldName(i);
    return columns;
}

// Every column the report's layout names must be in the query's result.
void requireResultColumns(const PreparedReport& r) {
    const ReportDefinition& def = r.definition;
    auto requireColumn = [&](const QString& name, const QString& where) {
        if (r.resultColumn(name) < 0)
            throw ServiceError(
                ServiceError::InvalidArgument,
                QStringLiteral("La columna %1 (%2) no está en el resultado de la consulta del informe %3.")
                    .arg(name, where, reportName(def)),
                errorSource());
    };
    for (const Column& c : def.columns) {
        requireColumn(c.field, QStringLiteral("columns"));
        for (const QString& part : c.ratioOf)
            requireColumn(part, QStringLiteral("ratioOf"));
    }
    for (const Column& c : def.excelColumns)
        requireColumn(c.field, QStringLiteral("excelColumns"));
    for (const SortKey& s : def.sort)
        requireColumn(s.field, QStringLiteral("sort"));
    if (def.supplier) {
        requireColumn(def.supplier->code, QStringLiteral("supplier"));
        if (!def.supplier->name.isEmpty())
            requireColumn(def.supplier->name, QStringLiteral("supplier"));
    }
    if (def.orderDetail)
        requireColumn(def.orderDetail->key, QStringLiteral("orderDetail"));
    for (const Group& g : def.groups) {
        requireColumn(g.key, QStringLiteral("groups"));
        for (const SortKey& s : g.orderBy)
            requireColumn(s.field, QStringLiteral("groups.orderBy"));
    }
}

// Every placeholder must name something: a typo shows now, not as a brace on paper.
void requirePlaceholderNames(const PreparedReport& r) {
    const ReportDefinition& def = r.definition;
    auto requireNames = [&](const QString& text, bool rowColumns, const QString& where) {
        for (const QString& name : placeholdersOf(text)) {
            if (specialNames().contains(name, Qt::CaseInsensitive) || r.formulas.contains(name.toUpper()))
                continue;
            if (rowColumns && r.resultColumn(name) >= 0)
                continue;
            throw ServiceError(
                ServiceError::InvalidArgument,
                QStringLiteral("El texto «%1» (%2) del informe %3 nombra {%4}, que no es una fórmula%5.")
                    .arg(text, where, reportName(def), name,
                         rowColumns ? QStringLiteral(" ni una columna de la consulta") : QString()),
                errorSource());
        }
    };
    requireNames(def.pageHeader.company, false, QStringLiteral("pageHeader"));
    for (const QString& d : def.pageHeader.details)
        requireNames(d, false, QStringLiteral("pageHeader"));
    requireNames(def.pageFooter.left, false, QStringLiteral("pageFooter"));
    requireNames(def.pageFooter.right, false, QStringLiteral("pageFooter"));
    for (const Group& g : def.groups) {
        requireNames(g.header, true, QStringLiteral("groups.header"));
        requireNames(g.footer, true, QStringLiteral("groups.footer"));
    }
    requireNames(def.totals.label, false, QStringLiteral("totals"));
    if (def.orderDetail)
        requireNames(def.orderDetail->caption, true, QStringLiteral("orderDetail"));

    const Summary& summary = def.summary;
    auto requireSummaryNames = [&](const QString& text, bool rowColumns, const QString& where) {
        for (const QString& name : placeholdersOf(text))
            if (!(rowColumns && summary.column(name)) &&
                !specialNames().contains(name, Qt::CaseInsensitive) && !r.formulas.contains(name.toUpper()))
                throw ServiceError(
                    ServiceError::InvalidArgument,
                    QStringLiteral("El texto «%1» (%2) del informe %3 nombra {%4}, que no es una fórmula%5.")
                        .arg(text, where, reportName(def), name,
                             rowColumns ? QStringLiteral(" ni una columna del resumen") : QString()),
                    errorSource());
    };
    requireSummaryNames(summary.title, false, QStringLiteral("summary.title"));
    requireSummaryNames(summary.totalsLabel, false, QStringLiteral("summary.totals"));
    for (const QString& note : summary.notes)
        requireSummaryNames(note, false, QStringLiteral("summary.notes"));
    if (summary.chart) {
        requireSummaryNames(summary.chart->title, false, QStringLiteral("summary.chart.title"));
        requireSummaryNames(summary.chart->label, true, QStringLiteral("summary.chart.label"));
        requireSummaryNames(summary.chart->rest, false, QStringLiteral("summary.chart.rest"));
    }
}

// The summary's statements, checked on the database like the report's. A summary with a query of
// its own reads it with the same selection and filter (without «lines»: that query reads what it
// needs, and the selection applies to it directly).
void prepareSummary(PreparedReport& r, ReportConnection& connection, const ReportConditions& conditions,
                    const SqlFragment& reportWhere) {
    const ReportDefinition& def = r.definition;
    if (!def.summary.present)
        return;
    SqlFragment where = reportWhere;
    const QString query = def.summary.query.forDialect(r.dialect);
    if (!query.trimmed().isEmpty()) {
        FieldCatalog catalog(connection.database(), r.dialect, scanQuery(query, def.filePath), def.fields);
        QList<formula::Sql> parts;
        for (const formula::NodePtr& node : {conditions.whole, conditions.filter}) {
            if (!node)
                continue;
            requireFields(node, catalog, QStringLiteral("La fórmula de selección (en el resumen)"), def);
            parts << compileOrFail(node, catalog, r.formulas, r.dialect,
                                   QStringLiteral("La fórmula de selección"));
        }
        where = combineWhere(parts);
    }
    const SummarySql sql = buildSummarySql(def, r.dialect, where, r.formulas);
    // The key and the columns taken as they are must be columns of the rows, named in Spanish
    // before the database would name them in its own words.
    QSqlQuery rows(connection.database());
    execReportQuery(rows, sql.rowsProbeSql, sql.binds, r);
    const QSqlRecord columns = rows.record();
    auto requireRowColumn = [&](const QString& name) {
        for (int i = 0; i < columns.count(); ++i)
            if (columns.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
                return;
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("La columna %1 (summary) no está en el resultado de la consulta que "
                           "suma el resumen del informe %2.")
                .arg(name, reportName(def)),
            errorSource());
    };
    requireRowColumn(def.summary.key);
    for (const SummaryColumn& c : def.summary.columns)
        if (c.sql.isEmpty())
            requireRowColumn(c.column.field);
    QSqlQuery probe(connection.database());
    execReportQuery(probe, sql.probeSql, sql.binds, r);
    r.summaryGroupSql = sql.groupSql;
    r.summaryTotalsSql = sql.totalsSql;
    r.summaryChartSql = sql.chartSql;
    r.summaryBinds = sql.binds;
    r.summaryWhereSql = where.text;
    r.summaryWhereBinds = where.binds;
}

} // namespace

void restrictSummary(PreparedReport& report, const QVariant& value) {
    if (!report.definition.summary.present)
        return;
    const SummarySql sql =
        buildSummarySql(report.definition, report.dialect, {report.summaryWhereSql, report.summaryWhereBinds},
                        report.formulas, value);
    report.summaryGroupSql = sql.groupSql;
    report.summaryTotalsSql = sql.totalsSql;
    report.summaryChartSql = sql.chartSql;
    report.summaryBinds = sql.binds;
}

std::shared_ptr<PreparedReport> prepareReport(const PrepareInput& input) {
    auto prepared = std::make_shared<PreparedReport>();
    PreparedReport& r = *prepared;
    r.definition = loadReportDefinition(input.reportFile);
    const ReportDefinition& def = r.definition;
    r.connectionText = input.connectionText;
    r.session = input.session;
    r.selectionFormula = input.selectionFormula;
    r.formulas = assignFormulas(def, input.assignments);
    const ReportConditions conditions = parseConditions(input.selectionFormula, def);
    r.activeGroups = switchedOnGroups(def, r.formulas);

    // The fields the conditions name are checked against the database, then compiled to SQL.
    ReportConnection connection(input.connectionText, input.session);
    r.dialect = dialectOf(connection.database());
    FieldCatalog catalog(connection.database(), r.dialect,
                         scanQuery(def.query.forDialect(r.dialect), def.filePath), def.fields);
    FieldCatalog lineCatalog(connection.database(), r.dialect, lineShape(def), {});
    requireConditionFields(conditions, catalog, lineCatalog, def);
    const SqlFragment where = compileWhere(conditions, catalog, lineCatalog, r);
    r.whereSql = where.text;
    r.whereBinds = where.binds;
    const SqlFragment highlight = compileHighlight(conditions, catalog, r);
    r.highlightActive = !highlight.text.isEmpty();

    const ReportSql sql = buildReportSql(def, r.dialect, r.activeGroups, where, highlight, r.formulas);
    r.rowSql = sql.rowSql;
    r.rowBinds = sql.rowBinds;
    r.countSql = sql.countSql;
    r.countBinds = sql.countBinds;
    r.supplierRowSql = sql.supplierRowSql;
    r.supplierRowBinds = sql.supplierRowBinds;
    r.existsSql = sql.existsSql;
    r.existsBinds = sql.existsBinds;

    r.resultColumns = probeResultColumns(connection, sql, r);
    requireResultColumns(r);
    requirePlaceholderNames(r);
    prepareSummary(r, connection, conditions, where);

    r.selectionDescription =
        formula::describeSelection(describedPart(conditions.whole, def.labels), def.labels);
    return prepared;
}

} // namespace oc::report
