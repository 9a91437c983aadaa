#pragma once

#include "IniFile.h"
#include "Recordset.h"
#include "UserMessages.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace oc {

// How the open session reaches its database; the report engine and the lookup dialogs use it to
// open connections of their own to the same database.
struct ConnectionParameters {
    QString driver;       // "QSQLITE", "QPSQL" or "QODBC"
    QString databasePath; // SQLite file path, server database name or ODBC data source name
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString databaseName;   // the name as the launch string gave it
    int commandTimeout = 0; // the session's command time-out in seconds; 0: none set
};

// The session's connection object. Only the command time-out is used by the program.
class Connection {
public:
    virtual ~Connection() = default;
    // Seconds a statement may run: the SQLite busy time-out, the server's statement timeout.
    virtual void setCommandTimeout(int seconds) = 0;
    virtual int commandTimeout() const = 0;
};

// The arguments of the suite's Open and OpenRecordset that this program passes. The signatures keep
// them so the procedures read as the suite's do, but the session reads none of them: Open decides
// embedded or server from its first argument alone, and every recordset is forward-only and
// read-only whatever is asked.
inline constexpr int SessionOpenMode = 3;     // Open: the suite's connection mode
inline constexpr int ForwardOnlyCursor = 0;   // OpenRecordset: cursor type
inline constexpr int ReadOnlyLock = 1;        // OpenRecordset: lock type
inline constexpr int NoRecordsetOptions = -1; // OpenRecordset: options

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
    virtual void OpenRecordset(const QString& query, Recordset& recordset,
                               const QVariantList& bindValues = {}, int cursorType = ForwardOnlyCursor,
                               int lockType = ReadOnlyLock, int options = NoRecordsetOptions) = 0;
    virtual bool ColumnExists(const QString& table, const QString& column) = 0;

    // How the open session reaches its database (an empty driver when none is open): the report
    // engine opens its own connections to the same database with it. Plain values, so a report laid
    // out on another thread never touches the session's connection.
    virtual ConnectionParameters connectionParameters() { return {}; }
};

// The real data session over Qt Sql.
class DataSessionImpl : public DataSession {
public:
    // What the session needs from the program around it.
    struct Collaborators {
        MessagesSource messages; // tells the user why the session did not open
        IniFileSource iniFile;   // CN000pr.INI names the server engine
    };

    explicit DataSessionImpl(Collaborators collaborators = {});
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
                         const QString& keyColumn, const QVariant& keyType,
                         const QString& defaultText) override;
    void CloseRecordset(Recordset& recordset) override;
    void OpenRecordset(const QString& query, Recordset& recordset, const QVariantList& bindValues = {},
                       int cursorType = ForwardOnlyCursor, int lockType = ReadOnlyLock,
                       int options = NoRecordsetOptions) override;
    bool ColumnExists(const QString& table, const QString& column) override;
    ConnectionParameters connectionParameters() override { return m_params; }

    // The parameters of the open session (empty driver when not open).
    const ConnectionParameters& parameters() const { return m_params; }
    QSqlDatabase database() const;

    // Why the last Open failed, in Spanish, without the password; empty after a success.
    QString lastOpenError() const { return m_lastOpenError; }

private:
    class SqlConnection;
    void closeSession();
    std::optional<ConnectionParameters> embeddedParameters();
    ConnectionParameters serverParameters();
    void failToOpen(bool embedded, const ConnectionParameters& p, QString why);
    void fail(const QString& why);
    bool connectionAlive();
    bool reconnect();

    Collaborators m_collaborators;
    QString m_server, m_database, m_user, m_password;
    QString m_connectionName;
    ConnectionParameters m_params;
    QString m_lastOpenError;
    std::unique_ptr<SqlConnection> m_connection;
};

// Sets a connection up, before it opens, for the database the parameters describe: the file or the
// server and its port, the user, the driver's options (SQLite read-only with a short busy time-out,
// login time-outs on servers, the ODBC connection text). The session and every report connection are
// set up here, so they reach the same database in the same way.
void configureDatabase(QSqlDatabase& db, const ConnectionParameters& p);

// Opens a new connection, under `connectionName`, to the database that a connection text of the form
// "DSN=<database>; UID=<user>; PWD=<password>" names. When `session` (the open data session's
// parameters, an empty driver when none) is on that database and user, its parameters (driver,
// server, file) and, on a server, its command time-out are used, so the report engine reaches the
// same database with no configuration of its own; otherwise the name is an embedded SQLite database
// resolved like the session does (an existing path, else <program folder>/<name>.db). Throws
// ServiceError when it cannot open; the message never holds the password.
QSqlDatabase openConnectionFromText(const QString& connectionText, const QString& connectionName,
                                    const ConnectionParameters& session);

// Makes `seconds` the longest a statement may run on the connection: the SQLite busy time-out, the
// server's statement timeout.
void applyCommandTimeout(QSqlDatabase& db, int seconds);

// The connection text with its password replaced by "***", for anything shown or logged.
QString maskPassword(const QString& connectionText);

} // namespace oc
