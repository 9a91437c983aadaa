#pragma once

#include "Recordset.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace oc {

// The session's connection object. Only the command time-out is used by the program.
class Connection {
public:
    virtual ~Connection() = default;
    // Seconds a statement may run: the SQLite busy time-out, the server's statement timeout.
    virtual void setCommandTimeout(int seconds) = 0;
    virtual int commandTimeout() const = 0;
};

// The database session of the suite.
class DataSession {
public:
    virtual ~DataSession() = default;

    virtual bool IsOpen() = 0;
    virtual Connection& connection() = 0; // DataSession.Connection

    virtual void setServerName(const QString& name) = 0;
    virtual QString ServerName() = 0;
    virtual void setDatabaseName(const QString& name) = 0;
    virtual QString DatabaseName() = 0;
    virtual void setUserName(const QString& name) = 0;
    virtual QString UserName() = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual QString Password() = 0;

    // Connection text of the open session (the password as "***" would make it useless to the
    // lookup service, which connects with it; it is never logged or shown).
    virtual QString ConnectionString() = 0;

    // Opens the session from the names written before. With serverNotGiven the database is the
    // embedded SQLite file; otherwise a server. Success is seen through IsOpen.
    virtual void Open(bool serverNotGiven, int mode, const QString& extra) = 0;

    // The result column of the first row whose key column equals the key (bound, never spliced).
    virtual QVariant LookupValue(const QString& table, const QVariant& keyValue, const QString& resultColumn,
                                 const QString& keyColumn, const QVariant& keyType,
                                 const QString& defaultText) = 0;
    virtual void CloseRecordset(Recordset& recordset) = 0;
    // Opens the recordset on the query, forward-only and read-only. Every value the query carries
    // goes in `bindValues` (positional '?' placeholders), never into the query text.
    virtual void OpenRecordset(const QString& query, Recordset& recordset, const QVariantList& bindValues = {},
                               int cursorType = 0, int lockType = 1, int options = -1) = 0;
    virtual bool ColumnExists(const QString& table, const QString& column) = 0;
};

// How the open session reaches its database; the report engine and the lookup dialogs use it to
// open connections of their own to the same database.
struct ConnectionParameters {
    QString driver;       // "QSQLITE", "QPSQL" or "QODBC"
    QString databasePath; // SQLite file path, server database name or ODBC data source name
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString databaseName; // the name as the launch string gave it
    int commandTimeout = 0; // the session's command time-out in seconds; 0: none set
};

// The real data session over Qt Sql.
class DataSessionImpl : public DataSession {
public:
    DataSessionImpl();
    ~DataSessionImpl() override;

    bool IsOpen() override;
    Connection& connection() override;
    void setServerName(const QString& name) override { m_server = name; }
    QString ServerName() override { return m_server; }
    void setDatabaseName(const QString& name) override { m_database = name; }
    QString DatabaseName() override { return m_database; }
    void setUserName(const QString& name) override { m_user = name; }
    QString UserName() override { return m_user; }
    void setPassword(const QString& password) override { m_password = password; }
    QString Password() override { return m_password; }
    QString ConnectionString() override;
    void Open(bool serverNotGiven, int mode, const QString& extra) override;
    QVariant LookupValue(const QString& table, const QVariant& keyValue, const QString& resultColumn,
                         const QString& keyColumn, const QVariant& keyType, const QString& defaultText) override;
    void CloseRecordset(Recordset& recordset) override;
    void OpenRecordset(const QString& query, Recordset& recordset, const QVariantList& bindValues = {},
                       int cursorType = 0, int lockType = 1, int options = -1) override;
    bool ColumnExists(const QString& table, const QString& column) override;

    // The parameters of the open session (empty driver when not open).
    const ConnectionParameters& parameters() const { return m_params; }
    QSqlDatabase database() const;

    // Why the last Open failed, in Spanish, without the password; empty after a success.
    QString lastOpenError() const { return m_lastOpenError; }

private:
    class SqlConnection;
    void fail(const QString& why);
    bool connectionAlive();
    bool reconnect();

    QString m_server, m_database, m_user, m_password;
    QString m_connectionName;
    ConnectionParameters m_params;
    QString m_lastOpenError;
    std::unique_ptr<SqlConnection> m_connection;
};

// Opens a new connection, under `connectionName`, to the database that a connection text of the form
// "DSN=<database>; UID=<user>; PWD=<password>" names. When the process has an open data session on
// that database and user, its parameters (driver, server, file) and, on a server, its command
// time-out are used, so
// the report engine reaches the same database with no configuration of its own; otherwise the name is an
// embedded SQLite database resolved like the session does (an existing path, else <program
// folder>/<name>.db). Throws ServiceError when it cannot open; the message never holds the password.
QSqlDatabase openConnectionFromText(const QString& connectionText, const QString& connectionName);

// Makes `seconds` the longest a statement may run on the connection: the SQLite busy time-out, the
// server's statement timeout.
void applyCommandTimeout(QSqlDatabase& db, int seconds);

// The connection text with its password replaced by "***", for anything shown or logged.
QString maskPassword(const QString& connectionText);

} // namespace oc
