#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

namespace oc {

// Where a recordset's rows come from: a live query of the data session or, in tests, rows in memory.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Moves to the next row; false when there is none.
    virtual bool next() = 0;
    // Column index by name in any letter case, -1 when the result has no such column.
    virtual int indexOf(const QString& name) const = 0;
    virtual QVariant value(int column) const = 0;
    virtual void close() = 0;
};

// A forward-only, read-only recordset: opened on its first row, BOF and EOF both true when the
// query returned no row.
class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Used by the data session: a recordset still open is closed first and opened anew.
    void open(std::unique_ptr<RecordSource> source);

    bool isOpen() const { return m_source != nullptr; }
    // Both throw 3704 when the recordset is not open.
    bool BOF() const;
    bool EndOfFile() const; // the recordset's EOF (the name is a C macro)
    // The named field of the current row, any letter case. Throws 3704 when closed, 3021 when there
    // is no current row and 3265 when the result has no such column.
    QVariant Fields(const QString& name) const;
    void MoveNext();
    // Closes; throws 3704 when it is not open.
    void Close();

private:
    void requireOpen() const;

    std::unique_ptr<RecordSource> m_source;
    bool m_bof = true;
    bool m_eof = true;
};

// Rows held in memory, for service doubles in tests.
class MemoryRecordSource : public RecordSource {
public:
    MemoryRecordSource(QStringList columns, QList<QVariantList> rows);
    bool next() override;
    int indexOf(const QString& name) const override;
    QVariant value(int column) const override;
    void close() override {}

private:
    QStringList m_columns;
    QList<QVariantList> m_rows;
    qsizetype m_current = -1;
};

} // namespace oc
