#include "LookupDialog.h"

#include "SearchText.h"
#include "Services.h"
#include "TextRules.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace oc {

namespace {

void requireIdentifier(const QString& name) {
    if (!isPlainIdentifier(name))
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("'%1' no es un nombre válido para una consulta").arg(name),
                           QStringLiteral("LookupService"));
}

// The filter as a LIKE pattern with '!' as the escape character: what the user types is matched
// literally, except "*", the suite's wildcard.
QString likePattern(const QString& filter) {
    QString pattern;
    for (const QChar c : filter) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern += QLatin1Char('!') + c;
        else if (c == QLatin1Char('*'))
            pattern += QLatin1Char('%');
        else
            pattern += c;
    }
    return QLatin1Char('%') + pattern + QLatin1Char('%');
}

// A column heading in words: the columns the suite's lookups share by name, otherwise the name
// itself in sentence case ("Nombre_y_Apellido" -> "Nombre y apellido").
QString columnCaption(const QString& column) {
    static const QList<std::pair<QString, QString>> known = {
        {QStringLiteral("CODIGO"), QStringLiteral("Código")},
        {QStringLiteral("IDARTICULO"), QStringLiteral("Código")},
        {QStringLiteral("IDVENDEDOR"), QStringLiteral("Código")},
        {QStringLiteral("IDTECNICO"), QStringLiteral("Código")},
        {QStringLiteral("RAZON_SOCIAL"), QStringLiteral("Razón social")},
        {QStringLiteral("DESCRIPCION"), QStringLiteral("Descripción")},
        {QStringLiteral("TELEFONO"), QStringLiteral("Teléfono")},
    };
    for (const auto& [name, caption] : known)
        if (sameText(column, name))
            return caption;
    QString caption = column.toLower().replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!caption.isEmpty())
        caption[0] = caption[0].toUpper();
    return caption;
}

// The accented letters of Spanish text, in both cases, and the letter each one is searched as. The
// typed side is folded by foldForSearch, which gives the same letters.
constexpr std::pair<const char16_t*, const char16_t*> AccentFolds[] = {
    {u"á", u"a"}, {u"é", u"e"}, {u"í", u"i"}, {u"ó", u"o"}, {u"ú", u"u"}, {u"ü", u"u"}, {u"ñ", u"n"},
    {u"Á", u"a"}, {u"É", u"e"}, {u"Í", u"i"}, {u"Ó", u"o"}, {u"Ú", u"u"}, {u"Ü", u"u"}, {u"Ñ", u"n"},
};

} // namespace

QString searchFoldedSql(const QString& expression) {
    // REPLACE and LOWER mean the same on SQLite and on PostgreSQL; SQLite's LOWER leaves letters
    // outside ASCII alone, hence the replacements for the capitals too.
    QString sql = expression;
    for (const auto& [accented, plain] : AccentFolds)
        sql = QStringLiteral("REPLACE(%1, '%2', '%3')")
                  .arg(sql, QString::fromUtf16(accented), QString::fromUtf16(plain));
    return QStringLiteral("LOWER(%1)").arg(sql);
}

LookupQuery buildLookupQuery(const LookupCatalogueEntry& entry, const QString& returnColumn,
                             const QString& filter) {
    requireIdentifier(entry.tableName);
    if (entry.columns.isEmpty())
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("La consulta %1 no tiene columnas").arg(entry.tableName),
                           QStringLiteral("LookupService"));
    LookupQuery q;
    for (const QString& c : entry.columns) {
        requireIdentifier(c);
        q.columns << c;
    }
    q.shownColumns = int(q.columns.size());
    for (int i = 0; i < q.columns.size(); ++i)
        if (sameText(q.columns[i], returnColumn))
            q.returnColumn = i;
    if (q.returnColumn < 0) {
        requireIdentifier(returnColumn);
        q.columns << returnColumn;
        q.returnColumn = int(q.columns.size()) - 1;
    }

    q.sql = QStringLiteral("SELECT ") + q.columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
            entry.tableName;
    // Every word typed must be in some shown column, letter case and accents aside: "aceite
    // tractor" finds the article whose description holds both words, in any order.
    const QStringList words = searchWords(filter);
    if (!words.isEmpty()) {
        QStringList wordConditions;
        for (const QString& word : words) {
            QStringList columnConditions;
            for (int i = 0; i < q.shownColumns; ++i) {
                columnConditions << searchFoldedSql(
                                        QStringLiteral("CAST(%1 AS VARCHAR(255))").arg(q.columns[i])) +
                                        QStringLiteral(" LIKE CAST(? AS VARCHAR(255)) ESCAPE '!'");
                q.bindValues << likePattern(word);
            }
            wordConditions << QLatin1Char('(') + columnConditions.join(QStringLiteral(" OR ")) +
                                  QLatin1Char(')');
        }
        q.sql += QStringLiteral(" WHERE ") + wordConditions.join(QStringLiteral(" AND "));
    }
    q.sql += QStringLiteral(" ORDER BY ") + q.columns.first();
    return q;
}

LookupDialog::LookupDialog(LookupCatalogueEntry entry, QString returnColumn, QWidget* parent,
                           QString startValue)
    : QDialog(parent), m_entry(std::move(entry)), m_returnColumn(std::move(returnColumn)),
      m_startValue(trimBlanks(startValue)) {
    setWindowTitle(m_entry.caption);
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Escriba para filtrar"));
    m_filter->setClearButtonEnabled(true);
    m_filter->installEventFilter(this);

    m_table = new QTableWidget(this);
    m_table->setColumnCount(int(m_entry.columns.size()));
    QStringList headers;
    for (const QString& c : m_entry.columns)
        headers << columnCaption(c);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->installEventFilter(this);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { choose(); });

    m_status = new QLabel(this);

    m_typingPause = new QTimer(this);
    m_typingPause->setSingleShot(true);
    m_typingPause->setInterval(150);
    connect(m_typingPause, &QTimer::timeout, this, [this] {
        // A query that fails while typing is told in the dialog; the dialog stays open.
        try {
            refresh();
        } catch (const ServiceError& e) {
            m_table->setRowCount(0);
            m_status->setText(
                QStringLiteral("No se pudo consultar %1: %2").arg(m_entry.tableName, e.description()));
        }
    });
    connect(m_filter, &QLineEdit::textChanged, m_typingPause, qOverload<>(&QTimer::start));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_table);
    layout->addWidget(m_status);
    resize(560, 420);
}

void LookupDialog::load() {
    refresh();
    // The widths fit the rows first shown and then stay, so the columns do not jump while typing;
    // the last column takes what room is left.
    m_table->resizeColumnsToContents();
    for (int c = 0; c + 1 < m_table->columnCount(); ++c)
        m_table->setColumnWidth(c, qMin(m_table->columnWidth(c), width() / 2));
    // The lookup opens on the row of the value already in the field.
    if (!m_startValue.isEmpty()) {
        for (int r = 0; r < m_table->rowCount(); ++r) {
            if (sameText(trimBlanks(m_table->item(r, 0)->data(Qt::UserRole).toString()), m_startValue)) {
                m_table->selectRow(r);
                m_table->scrollToItem(m_table->item(r, 0), QAbstractItemView::PositionAtCenter);
                break;
            }
        }
    }
}

void LookupDialog::refresh() {
    m_typingPause->stop();
    const LookupQuery q = buildLookupQuery(m_entry, m_returnColumn, m_filter->text());
    DataSession& session = Services::dataSession();
    Recordset rs;
    session.OpenRecordset(q.sql, rs, q.bindValues);
    QList<QVariantList> rows;
    bool more = false;
    while (!rs.EndOfFile()) {
        if (rows.size() == MaxRows) {
            more = true;
            break;
        }
        QVariantList row;
        for (const QString& c : q.columns)
            row << rs.Fields(c);
        rows << row;
        rs.MoveNext();
    }
    session.CloseRecordset(rs);

    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < q.shownColumns; ++c) {
            const QVariant& value = rows[r][c];
            auto* item = new QTableWidgetItem(value.isNull() ? QString() : value.toString());
            if (c == 0)
                item->setData(Qt::UserRole, rows[r][q.returnColumn]);
            m_table->setItem(r, c, item);
        }
    }
    if (!rows.isEmpty())
        m_table->selectRow(0);
    if (more)
        m_status->setText(
            QStringLiteral("Se muestran las primeras %1 filas; escriba para filtrar.").arg(MaxRows));
    else if (rows.isEmpty())
        m_status->setText(QStringLiteral("Ninguna fila coincide con el filtro."));
    else
        m_status->setText(rows.size() == 1 ? QStringLiteral("1 fila")
                                           : QStringLiteral("%1 filas").arg(rows.size()));
}

void LookupDialog::choose() {
    // Typing fast and pressing Enter: the rows must match what is in the filter box now.
    if (m_typingPause->isActive()) {
        try {
            refresh();
        } catch (const ServiceError& e) {
            m_status->setText(
                QStringLiteral("No se pudo consultar %1: %2").arg(m_entry.tableName, e.description()));
            return;
        }
    }
    int row = m_table->currentRow();
    if (row < 0 && m_table->rowCount() > 0)
        row = 0;
    if (row < 0)
        return;
    m_chosen = m_table->item(row, 0)->data(Qt::UserRole);
    accept();
}

bool LookupDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose();
            return true;
        }
        // Arrows typed in the filter box move through the rows.
        if (watched == m_filter && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
                                    key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            QApplication::sendEvent(m_table, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::optional<QVariant> runLookupDialog(const LookupCatalogueEntry& entry, const QString& returnColumn,
                                        const QString& startValue) {
    LookupDialog dialog(entry, returnColumn, QApplication::activeWindow(), startValue);
    dialog.load();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenValue();
}

} // namespace oc
