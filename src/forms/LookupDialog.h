#pragma once

#include "LookupService.h"

#include <QDialog>
#include <QVariantList>

#include <optional>

class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

namespace oc {

// The query behind a lookup: the catalogue's columns (and the return column, hidden, when the
// catalogue does not list it), rows where every word of the filter is in some shown column, letter
// case and accents aside. The words are always bound values; "*" in them stands for any text.
struct LookupQuery {
    QString sql;
    QVariantList bindValues;
    QStringList columns; // selected, in order; the shown ones first
    int shownColumns = 0;
    int returnColumn = -1; // index into columns
};

// A SQL expression folded as foldForSearch folds the typed words: lower case, Spanish accents removed.
QString searchFoldedSql(const QString& expression);

// Throws ServiceError (5) when a table or column name is not a plain identifier.
LookupQuery buildLookupQuery(const LookupCatalogueEntry& entry, const QString& returnColumn,
                             const QString& filter);

// The lookup dialog of one catalogue entry: its caption and columns, a filter box that narrows the
// rows as one types, Enter or a double click to choose, Esc to cancel.
class LookupDialog : public QDialog {
    Q_OBJECT
public:
    // At most this many rows are listed; typing narrows the rest.
    static constexpr int MaxRows = 500;

    // `startValue`: the value already in the field, whose row is selected when the dialog opens.
    LookupDialog(LookupCatalogueEntry entry, QString returnColumn, QWidget* parent = nullptr,
                 QString startValue = QString());

    // Reads the rows for the current filter. Throws ServiceError when the view cannot be read.
    void load();
    // The return column of the chosen row; nullopt until a row is chosen.
    std::optional<QVariant> chosenValue() const { return m_chosen; }

    QLineEdit* filterBox() const { return m_filter; }
    QTableWidget* table() const { return m_table; }
    QLabel* statusLabel() const { return m_status; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void choose();

    LookupCatalogueEntry m_entry;
    QString m_returnColumn;
    QString m_startValue;
    QLineEdit* m_filter;
    QTableWidget* m_table;
    QLabel* m_status;
    QTimer* m_typingPause;
    std::optional<QVariant> m_chosen;
};

// Shows the lookup dialog modally (the lookup service's dialog hook), on the row of `startValue`:
// the chosen row's return column, or nullopt when the user cancelled.
std::optional<QVariant> runLookupDialog(const LookupCatalogueEntry& entry, const QString& returnColumn,
                                        const QString& startValue);

} // namespace oc
