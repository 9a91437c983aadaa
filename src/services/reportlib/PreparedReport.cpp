#include "PreparedReport.h"

#include "DataSession.h"
#include "DateText.h"
#include "ReportErrors.h"
#include "ReportQuery.h"
#include "ReportText.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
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

// The part of the selection the page header describes: the conditions of the top-level AND whose
// fields the report gives a label to. A clause the report implies (the DMR reports's own "has a DMR
// number") reads badly as a range and is left to the title.
formula::NodePtr describedPart(const formula::NodePtr& node, const QHash<QString, QString>& labels) {
    if (!node)
        return nullptr;
    QList<formula::NodePtr> parts;
    QList<formula::NodePtr> pending{node};
    while (!pending.isEmpty()) {
        const formula::NodePtr n = pending.takeFirst();
        if (n->kind == formula::Node::Kind::And) {
            pending.prepend(n->right);
            pending.prepend(n->left);
            continue;
        }
        const auto fields = formula::fieldsOf(n);
        const bool labelled =
            !fields.isEmpty() && std::all_of(fields.begin(), fields.end(), [&](const auto& f) {
                return labels.contains((f.first + u'.' + f.second).toUpper());
            });
        if (labelled)
            parts << n;
    }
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

bool isConstantTrue(const formula::Sql& s) {
    return s.isConstant && formula::isSelected(s.constantValue);
}

} // namespace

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
           (lostConnectionCode(query.lastError().nativeErrorCode()) || !query.driver() || !query.driver()->isOpen());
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
    if (!query.prepare(sql))
        fail();
    for (const QVariant& v : binds) {
        // Qt binds a null QString as SQL NULL; an empty text in a formula ('') means the empty text.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            query.addBindValue(QVariant(QStringLiteral("")));
        else
            query.addBindValue(v);
    }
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
                          connectionLost(query, report) || (server && query.lastError().nativeErrorCode().isEmpty()));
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

std::shared_ptr<PreparedReport> prepareReport(const PrepareInput& input) {
    auto prepared = std::make_shared<PreparedReport>();
    PreparedReport& r = *prepared;
    r.definition = loadReportDefinition(input.reportFile);
    const ReportDefinition& def = r.definition;
    r.connectionText = input.connectionText;
    r.session = input.session;
    r.selectionFormula = input.selectionFormula;

    for (const auto& [name, value] : def.formulas)
        r.formulas.insert(name.toUpper(), value);
    for (const QString& text : input.assignments) {
        if (text.trimmed().isEmpty())
            continue; // the empty text is no assignment
        const auto assignment = readAssignment(text);
        if (!assignment)
            continue;
        const QString key = assignment->first.toUpper();
        if (!r.formulas.contains(key)) {
            warn(
                QStringLiteral("Aviso: el informe %1 no tiene la fórmula «%2»; se ignora la asignación «%3».")
                    .arg(reportName(def), assignment->first, text));
            continue;
        }
        r.formulas.insert(key, assignment->second);
    }

    const formula::NodePtr selection =
        parseOrFail(input.selectionFormula, QStringLiteral("La fórmula de selección"));
    const formula::NodePtr filter = parseOrFail(def.filter, QStringLiteral("El filtro del informe"));
    const formula::NodePtr highlight =
        def.highlight ? parseOrFail(def.highlight->when, QStringLiteral("La condición de resaltado"))
                      : nullptr;

    // Groups are switched on or off by report formulas alone, before any row is read.
    for (int i = 0; i < def.groups.size(); ++i) {
        const Group& g = def.groups[i];
        const formula::NodePtr when =
            parseOrFail(g.when, QStringLiteral("La condición del grupo %1").arg(g.key));
        if (!when) {
            r.activeGroups << i;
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
            if (formula::isSelected(formula::evaluate(when, formula::RowAccessor(), r.formulas)))
                r.activeGroups << i;
        } catch (const formula::FormulaError& e) {
            throw ServiceError(
                ServiceError::InvalidArgument,
                QStringLiteral("La condición del grupo %1 no es válida: %2").arg(g.key, e.message),
                errorSource());
        }
    }

    ReportConnection connection(input.connectionText, input.session);
    r.dialect = dialectOf(connection.database());
    const QString query = def.query.forDialect(r.dialect);
    const QueryShape shape = scanQuery(query, def.filePath);
    FieldCatalog catalog(connection.database(), r.dialect, shape, def.fields);

    requireFields(selection, catalog, QStringLiteral("La fórmula de selección"), def);
    requireFields(filter, catalog, QStringLiteral("El filtro del informe"), def);
    requireFields(highlight, catalog, QStringLiteral("La condición de resaltado"), def);

    // The selection and the report's own filter together make the WHERE.
    QStringList where;
    bool nothingSelected = false;
    for (const auto& [node, what] : {std::pair{selection, QStringLiteral("La fórmula de selección")},
                                     std::pair{filter, QStringLiteral("El filtro del informe")}}) {
        if (!node)
            continue;
        const formula::Sql sql = compileOrFail(node, catalog, r.formulas, r.dialect, what);
        if (isConstantTrue(sql))
            continue;
        if (sql.isConstant)
            nothingSelected = true;
        where << u'(' + sql.text + u')';
        r.whereBinds += sql.binds;
    }
    if (nothingSelected) {
        where = QStringList{QStringLiteral("1 = 0")};
        r.whereBinds.clear();
    }
    r.whereSql = where.join(QStringLiteral(" AND "));

    QString highlightColumn;
    QVariantList highlightBinds;
    if (highlight) {
        const formula::Sql sql = compileOrFail(highlight, catalog, r.formulas, r.dialect,
                                               QStringLiteral("La condición de resaltado"));
        if (isConstantTrue(sql)) {
            highlightColumn = QStringLiteral("1");
        } else if (!sql.isConstant) {
            highlightColumn = QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(sql.text);
            highlightBinds = sql.binds;
        }
        r.highlightActive = !highlightColumn.isEmpty();
    }

    // The query with the highlight flag added to its columns and the WHERE put in its place.
    QString inner = query.left(shape.fromPosition).trimmed();
    if (r.highlightActive)
        inner += QStringLiteral(", %1 AS %2").arg(highlightColumn, highlightColumnName());
    inner += u' ' + query.mid(shape.fromPosition, shape.wherePosition - shape.fromPosition).trimmed();
    if (!r.whereSql.isEmpty())
        inner += QStringLiteral(" WHERE ") + r.whereSql;
    const QString rest = query.mid(shape.wherePosition).trimmed();
    if (!rest.isEmpty())
        inner += u' ' + rest;
    const QVariantList innerBinds = highlightBinds + r.whereBinds;

    // Report order: each switched-on group level (its own order, then its key), then the sort.
    QStringList order;
    QStringList orderNames;
    auto addOrder = [&](const QString& field, bool descending) {
        if (orderNames.contains(field, Qt::CaseInsensitive))
            return;
        orderNames << field;
        order << QStringLiteral("R.%1%2").arg(field, descending ? QStringLiteral(" DESC") : QString());
    };
    QStringList keyColumns;
    for (int level : std::as_const(r.activeGroups)) {
        const Group& g = def.groups[level];
        for (const SortKey& s : g.orderBy)
            addOrder(s.field, s.descending);
        addOrder(g.key, false);
        keyColumns << QStringLiteral("R.") + g.key;
    }
    const qsizetype groupOrderCount = order.size();
    for (const SortKey& s : def.sort)
        addOrder(s.field, s.descending);

    const QString from = QStringLiteral(" FROM (%1) R").arg(inner);
    r.rowSql = QStringLiteral("SELECT *") + from;
    if (!order.isEmpty())
        r.rowSql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    r.rowBinds = innerBinds;

    if (r.activeGroups.isEmpty()) {
        r.countSql = QStringLiteral("SELECT COUNT(*)") + from;
    } else {
        // Keys first (the pagination pass compares them), then the other group order columns.
        QStringList selected = keyColumns;
        QStringList grouped;
        for (qsizetype i = 0; i < groupOrderCount; ++i) {
            const QString column = QStringLiteral("R.") + orderNames[i];
            grouped << column;
            if (!selected.contains(column, Qt::CaseInsensitive))
                selected << column;
        }
        r.countSql = QStringLiteral("SELECT %1, COUNT(*)%2 GROUP BY %3 ORDER BY %4")
                         .arg(selected.join(QStringLiteral(", ")), from, grouped.join(QStringLiteral(", ")),
                              order.mid(0, groupOrderCount).join(QStringLiteral(", ")));
    }
    r.countBinds = innerBinds;
    r.existsSql = QStringLiteral("SELECT 1") + from + QStringLiteral(" LIMIT 1");
    r.existsBinds = innerBinds;

    // Run the query once without rows: its SQL and its result columns are checked now, before any
    // page is drawn.
    {
        QSqlQuery probe(connection.database());
        execReportQuery(probe, QStringLiteral("SELECT *") + from + QStringLiteral(" LIMIT 0"), innerBinds, r);
        const QSqlRecord rec = probe.record();
        for (int i = 0; i < rec.count(); ++i)
            r.resultColumns << rec.fieldName(i);
    }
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
    for (const Group& g : def.groups) {
        requireColumn(g.key, QStringLiteral("groups"));
        for (const SortKey& s : g.orderBy)
            requireColumn(s.field, QStringLiteral("groups.orderBy"));
    }

    // Every placeholder must name something: a typo shows now, not as a brace on paper.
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

    r.selectionDescription = formula::describeSelection(describedPart(selection, def.labels), def.labels);
    return prepared;
}

} // namespace oc::report
