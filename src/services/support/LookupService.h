#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace oc {

// One entry of the lookup catalogue file: what a lookup dialog shows.
struct LookupCatalogueEntry {
    QString caption;
    QString tableName;
    QStringList columns;
};

// The suite's lookup dialogs, described by the catalogue file.
class LookupService {
public:
    virtual ~LookupService() = default;

    virtual QVariant Result() = 0;
    virtual void setConnectionString(const QString& text) = 0;
    virtual QString ConnectionString() = 0;
    virtual void setCatalogueFile(const QString& path) = 0;
    virtual QString CatalogueFile() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool Enabled() = 0;
    virtual void SetReturnField(const QString& column) = 0;
    // The value the field holds when its lookup opens: the dialog opens with that row selected.
    virtual void SetStartValue(const QString& value) = 0;
    // Shows the lookup of that catalogue entry; returns when the user has chosen or cancelled.
    virtual void ShowLookup(const QString& table, const QVariant& collection, QString& extra1,
                            QString& extra2) = 0;
};

// Keeps the lookup's state and reads the catalogue; the dialog itself is drawn by the window layer
// through `dialog` (without a window layer, ShowLookup throws: there is nobody to ask).
class LookupServiceImpl : public LookupService {
public:
    // Shows the dialog for an entry, with the row whose return column holds `startValue` selected;
    // returns the chosen row's return column, or nullopt when cancelled.
    using Dialog = std::function<std::optional<QVariant>(
        const LookupCatalogueEntry& entry, const QString& returnColumn, const QString& startValue)>;

    QVariant Result() override { return m_result; }
    void setConnectionString(const QString& text) override { m_connectionString = text; }
    QString ConnectionString() override { return m_connectionString; }
    void setCatalogueFile(const QString& path) override { m_catalogueFile = path; }
    QString CatalogueFile() override { return m_catalogueFile; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    bool Enabled() override { return m_enabled; }
    void SetReturnField(const QString& column) override { m_returnField = column; }
    void SetStartValue(const QString& value) override { m_startValue = value; }
    void ShowLookup(const QString& table, const QVariant& collection, QString& extra1,
                    QString& extra2) override;

    void setDialog(Dialog dialog) { m_dialog = std::move(dialog); }
    bool lastLookupCancelled() const { return m_cancelled; }

private:
    QVariant m_result;
    QString m_connectionString;
    QString m_catalogueFile;
    QString m_returnField;
    QString m_startValue;
    bool m_enabled = false;
    bool m_cancelled = false;
    Dialog m_dialog;
};

// Finds the catalogue record of a table or view (any letter case) in the catalogue file.
// Throws ServiceError with a clear Spanish description when the file cannot be read, holds no such
// entry, or the record is malformed (wrong size, bad padding, names that are not plain identifiers).
LookupCatalogueEntry readCatalogueEntry(const QString& catalogueFile, const QString& table);

} // namespace oc
