#include "LookupDialog.h"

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

QString columnCaption(const QString& column) {
    QString caption = column;
    return caption.replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace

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
    const QString text = trimBlanks(filter);
    if (!text.isEmpty()) {
        QStringList conditions;
        for (int i = 0; i < q.shownColumns; ++i) {
            conditions << QStringLiteral(
                              "UPPER(CAST(%1 AS VARCHAR(255))) LIKE UPPER(CAST(? AS VARCHAR(255))) "
                              "ESCAPE '!'")
                              .arg(q.columns[i]);
            q.bindValues << likePattern(text);
        }
        q.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" OR "));
    }
    q.sql += QStringLiteral(" ORDER BY ") + q.columns.first();
    return q;
}

LookupDialog::LookupDialog(LookupCatalogueEntry entry, QString returnColumn, QWidget* parent)
    : QDialog(parent), m_entry(std::move(entry)), m_returnColumn(std::move(returnColumn)) {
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
    m_table->resizeColumnsToContents();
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

std::optional<QVariant> runLookupDialog(const LookupCatalogueEntry& entry, const QString& returnColumn) {
    LookupDialog dialog(entry, returnColumn, QApplication::activeWindow());
    dialog.load();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenValue();
}

} // namespace oc
