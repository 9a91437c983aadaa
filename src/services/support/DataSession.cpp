#include "DataSession.h"

#include "OdbcStreaming.h"
#include "ProgramFolder.h"
#include "TextRules.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <cstdio>

namespace oc {

namespace {

QString newConnectionName(const QString& prefix) {
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Driver messages sometimes echo the connection options; the password must never reach the user.
QString scrub(QString text, const QString& password) {
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("***"));
    // One line: drivers spread their reasons over several.
    return text.simplified();
}

class SqlRecordSource : public RecordSource {
public:
    explicit SqlRecordSource(QSqlQuery query) : m_query(std::move(query)) {}
    bool next() override { return m_query.next(); }
    int indexOf(const QString& name) const override { return m_query.record().indexOf(name); }
    QVariant value(int column) const override { return m_query.value(column); }
    void close() override { m_query.finish(); }

private:
    QSqlQuery m_query;
};

ServiceError databaseError(const QSqlError& error, const QString& password, const QString& source) {
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return ServiceError(ServiceError::DatabaseError,
                        QStringLiteral("Error de la base de datos: %1").arg(scrub(text, password)), source);
}

// The SQLite file a database name stands for: an existing file as given, otherwise
// <program folder>/<name>.db. An existing folder is not a database.
QString sqliteFileFor(const QString& name) {
    if (!name.isEmpty() && QFileInfo::exists(name))
        return QFileInfo(name).absoluteFilePath();
    // A name that is a path names that file; gluing it under the program folder would only make
    // the message about the missing file point somewhere nobody meant.
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).absoluteFilePath();
    return programFolder() + name + QStringLiteral(".db");
}

// A database in WAL journal mode is read through an index file, "<file>-shm", that the first
// connection creates next to it and the last one removes. The program opens the database read-only,
// so it can read it only when that file is there already (the suite has the database open) or the
// folder lets it create one. Empty when that is not what stops the reading.
QString walReadProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Bytes 18 and 19 of the header are the write and read versions: 2 in WAL mode.
    const QByteArray header = file.read(20);
    if (header.size() < 20 || !header.startsWith("SQLite format 3") || header.at(18) != 2)
        return {};
    const QFileInfo info(path);
    if (QFileInfo::exists(path + QStringLiteral("-shm")) || QFileInfo(info.absolutePath()).isWritable())
        return {};
    return QStringLiteral(
               "la base de datos usa el modo WAL y, para leerla, el programa debe crear el archivo "
               "%1-shm junto a ella, pero no puede escribir en la carpeta %2. Dé permiso de escritura "
               "en esa carpeta al usuario del programa")
        .arg(info.fileName(), info.absolutePath());
}

// What Qt's ODBC driver is given: a bare data source name, or, when the launch string names a
// server, a connection text that overrides the data source's server (the driver takes a text holding
// "Server=" as it stands and prefixes anything else with "DSN="), with the options that make the
// data source's driver read large results in batches (see odbcStreamingOptions). A bare name cannot
// carry options; the session always names a server, so only a data source used on its own is left
// as its odbc.ini section says.
QString odbcConnectionText(const ConnectionParameters& p) {
    if (p.host.isEmpty())
        return p.databasePath;
    QString text = QStringLiteral("DSN=%1;Server=%2").arg(p.databasePath, p.host);
    if (p.port > 0)
        text += QStringLiteral(";Port=%1").arg(p.port);
    if (const QString streaming = odbcStreamingOptions(p.databasePath, text); !streaming.isEmpty())
        text += QLatin1Char(';') + streaming;
    return text;
}

// Sets the connection up and opens it. Empty on success, otherwise why not (without the password).
QString openDatabase(QSqlDatabase& db, const ConnectionParameters& p) {
    configureDatabase(db, p);
    if (!db.open())
        return scrub(db.lastError().text(), p.password);
    // A statement on a server may run as long as one of the session's, and no longer. An SQLite file
    // keeps its short busy time-out: a report waits seconds, not minutes, behind a writer that holds
    // a rollback-journal database, and then says it is locked. (The session opens with no time-out
    // set; it is given its own right after.)
    if (p.commandTimeout > 0 && p.driver != QLatin1String("QSQLITE"))
        applyCommandTimeout(db, p.commandTimeout);
    return {};
}

// Opens the session's connection and reads once through it: a file that is not a database opens
// fine and fails only on the first read. Empty on success, otherwise why not; the caller removes
// the connection then.
QString openAndProbe(const ConnectionParameters& p, const QString& name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(p.driver, name);
    if (!db.isValid())
        return QStringLiteral("el controlador %1 no está instalado").arg(p.driver);
    QString why = openDatabase(db, p);
    if (why.isEmpty()) {
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT 1")))
            why = scrub(probe.lastError().text(), p.password);
        else if (p.driver == QLatin1String("QSQLITE") &&
                 !probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            why = scrub(probe.lastError().text(), p.password);
    }
    if (!why.isEmpty())
        db.close();
    return why;
}

} // namespace

class DataSessionImpl::SqlConnection : public Connection {
public:
    // `parameters` are the session's: the time-out is kept there too, so the report engine's own
    // connections get the same one.
    SqlConnection(QString name, ConnectionParameters& parameters)
        : m_name(std::move(name)), m_parameters(parameters) {}
    void setCommandTimeout(int seconds) override {
        m_timeout = seconds;
        m_parameters.commandTimeout = seconds;
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            applyCommandTimeout(db, seconds);
    }
    int commandTimeout() const override { return m_timeout; }

private:
    QString m_name;
    ConnectionParameters& m_parameters;
    int m_timeout = 30;
};

DataSessionImpl::DataSessionImpl(Collaborators collaborators) : m_collaborators(std::move(collaborators)) {}

DataSessionImpl::~DataSessionImpl() {
    m_connection.reset();
    if (!m_connectionName.isEmpty()) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase DataSessionImpl::database() const {
    return QSqlDatabase::database(m_connectionName, false);
}

// A server session whose connection dropped is still the session: it reconnects on its next query.
bool DataSessionImpl::IsOpen() {
    if (m_connectionName.isEmpty())
        return false;
    return m_params.driver != QLatin1String("QSQLITE") || database().isOpen();
}

Connection& DataSessionImpl::connection() {
    if (!m_connection)
        throw ServiceError(ServiceError::ObjectClosed, QStringLiteral("La sesión no está abierta"),
                           QStringLiteral("DataSession"));
    return *m_connection;
}

QString DataSessionImpl::ConnectionString() {
    if (!IsOpen())
        return {};
    if (m_params.driver == QLatin1String("QSQLITE"))
        return QStringLiteral("Driver=SQLite; Database=%1").arg(m_params.databasePath);
    QString text = QStringLiteral("Driver=%1; Server=%2; Database=%3; UID=%4; PWD=%5")
                       .arg(m_params.driver == QLatin1String("QODBC") ? QStringLiteral("ODBC")
                                                                      : QStringLiteral("PostgreSQL"),
                            m_params.host, m_params.databasePath, m_params.user, m_params.password);
    if (m_params.port > 0)
        text += QStringLiteral("; Port=%1").arg(m_params.port);
    return text;
}

void DataSessionImpl::fail(const QString& why) {
    m_lastOpenError = why;
    const QByteArray line = (why + QLatin1Char('\n')).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    UserMessages& messages = messagesFrom(m_collaborators.messages);
    if (messages.interactive())
        messages.showMessage(QStringLiteral("Aviso al Operador"), why, UserMessages::Icon::Critical);
}

void DataSessionImpl::Open(bool serverNotGiven, int, const QString&) {
    closeSession();
    m_params = {};
    m_lastOpenError.clear();

    ConnectionParameters p;
    if (serverNotGiven) {
        const std::optional<ConnectionParameters> embedded = embeddedParameters();
        if (!embedded)
            return; // it has said why
        p = *embedded;
    } else {
        p = serverParameters();
    }

    const QString name = newConnectionName(QStringLiteral("sesion"));
    if (const QString why = openAndProbe(p, name); !why.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        failToOpen(serverNotGiven, p, why);
        return;
    }
    m_connectionName = name;
    m_params = p;
    m_connection = std::make_unique<SqlConnection>(name, m_params);
}

void DataSessionImpl::closeSession() {
    if (m_connectionName.isEmpty())
        return;
    m_connection.reset();
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

// The embedded database: the file must be there and readable, since a missing one is not created.
std::optional<ConnectionParameters> DataSessionImpl::embeddedParameters() {
    ConnectionParameters p;
    p.databaseName = m_database;
    p.user = m_user;
    p.password = m_password;
    p.driver = QStringLiteral("QSQLITE");
    p.databasePath = sqliteFileFor(m_database);
    const QFileInfo info(p.databasePath);
    if (m_database.trimmed().isEmpty()) {
        fail(QStringLiteral("No se pudo abrir la base de datos: la línea de inicio no indica ninguna base de "
                            "datos (@DbName)."));
        return std::nullopt;
    }
    if (!info.exists()) {
        fail(QStringLiteral("No se pudo abrir la base de datos '%1': no existe el archivo %2.")
                 .arg(m_database, p.databasePath));
        return std::nullopt;
    }
    if (!info.isFile() || !info.isReadable()) {
        fail(QStringLiteral("No se pudo abrir la base de datos '%1': %2 no es un archivo que se pueda leer.")
                 .arg(m_database, p.databasePath));
        return std::nullopt;
    }
    return p;
}

// A server: "host[:port]" from the launch string, the engine (PostgreSQL or ODBC) from the INI file.
ConnectionParameters DataSessionImpl::serverParameters() {
    ConnectionParameters p;
    p.databaseName = m_database;
    p.user = m_user;
    p.password = m_password;
    const QString engine = iniFileFrom(m_collaborators.iniFile)
                               .ReadValue(QStringLiteral("CN000pr.INI"), QStringLiteral("BaseDeDatos"),
                                          QStringLiteral("Motor"), QStringLiteral("PostgreSQL"))
                               .trimmed();
    const QString server = m_server.trimmed();
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    p.host = server;
    if (colon > 0) {
        bool ok = false;
        const int port = server.mid(colon + 1).toInt(&ok);
        if (ok) {
            p.host = server.left(colon);
            p.port = port;
        }
    }
    p.databasePath = m_database;
    p.driver = engine.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0 ? QStringLiteral("QODBC")
                                                                               : QStringLiteral("QPSQL");
    return p;
}

void DataSessionImpl::failToOpen(bool embedded, const ConnectionParameters& p, QString why) {
    if (embedded) {
        if (const QString wal = walReadProblem(p.databasePath); !wal.isEmpty())
            why = wal;
        fail(QStringLiteral("No se pudo abrir la base de datos '%1' (%2): %3.")
                 .arg(m_database, p.databasePath, why));
    } else {
        fail(QStringLiteral("No se pudo abrir la base de datos '%1' en el servidor '%2': %3.")
                 .arg(m_database, m_server.trimmed(), why));
    }
}

void DataSessionImpl::OpenRecordset(const QString& query, Recordset& recordset,
                                    const QVariantList& bindValues, int, int, int) {
    if (!IsOpen())
        throw ServiceError(ServiceError::ObjectClosed, QStringLiteral("La sesión no está abierta"),
                           QStringLiteral("DataSession"));
    const QString source = QStringLiteral("DataSession.OpenRecordset");
    const auto lost = [&] {
        return ServiceError(ServiceError::DatabaseError,
                            QStringLiteral("Se perdió la conexión con el servidor '%1' (base de datos '%2'). "
                                           "Intente de nuevo cuando el servidor esté disponible.")
                                .arg(m_server.trimmed(), m_database),
                            source);
    };
    // A reconnection that failed earlier left the connection closed: try again now.
    if (!database().isOpen() && !reconnect())
        throw lost();
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        bool ok = q.prepare(query);
        if (ok) {
            for (const QVariant& v : bindValues)
                q.addBindValue(v);
            ok = q.exec();
        }
        if (ok) {
            recordset.open(std::make_unique<SqlRecordSource>(std::move(q)));
            return;
        }
        const QSqlError error = q.lastError();
        // A statement that ran past the command time-out (server code 57014) gets its own words.
        if (error.nativeErrorCode() == QLatin1String("57014"))
            throw ServiceError(
                ServiceError::DatabaseError,
                QStringLiteral("La consulta superó el tiempo máximo de %1 segundos y se canceló.")
                    .arg(m_connection ? m_connection->commandTimeout() : 0),
                source);
        // A server that went away and came back: the session reconnects once, so the user can go on
        // working without restarting the program.
        if (attempt == 0 && m_params.driver != QLatin1String("QSQLITE") && !connectionAlive()) {
            if (reconnect())
                continue;
            throw lost();
        }
        throw databaseError(error, m_password, source);
    }
}

bool DataSessionImpl::connectionAlive() {
    QSqlQuery probe(database());
    return probe.exec(QStringLiteral("SELECT 1"));
}

bool DataSessionImpl::reconnect() {
    QSqlDatabase db = database();
    db.close();
    if (!db.open())
        return false;
    if (m_connection)
        m_connection->setCommandTimeout(m_connection->commandTimeout());
    return true;
}

void DataSessionImpl::CloseRecordset(Recordset& recordset) {
    recordset.Close();
}

QVariant DataSessionImpl::LookupValue(const QString& table, const QVariant& keyValue,
                                      const QString& resultColumn, const QString& keyColumn, const QVariant&,
                                      const QString& defaultText) {
    for (const QString& name : {table, resultColumn, keyColumn})
        if (!isPlainIdentifier(name))
            throw ServiceError(ServiceError::InvalidArgument,
                               QStringLiteral("'%1' no es un nombre válido").arg(name),
                               QStringLiteral("DataSession.LookupValue"));
    Recordset rs;
    OpenRecordset(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(resultColumn, table, keyColumn), rs,
                  {keyValue});
    const QVariant value = rs.BOF() ? QVariant(defaultText) : rs.Fields(resultColumn);
    rs.Close();
    return value;
}

bool DataSessionImpl::ColumnExists(const QString& table, const QString& column) {
    if (!isPlainIdentifier(table) || !isPlainIdentifier(column))
        return false;
    if (!IsOpen())
        throw ServiceError(ServiceError::ObjectClosed, QStringLiteral("La sesión no está abierta"),
                           QStringLiteral("DataSession"));
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)))
        return false;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void applyCommandTimeout(QSqlDatabase& db, int seconds) {
    QSqlQuery q(db);
    const qint64 ms = qint64(qMax(seconds, 0)) * 1000;
    if (db.driverName() == QLatin1String("QSQLITE"))
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
    else if (db.driverName() == QLatin1String("QPSQL") || db.driverName() == QLatin1String("QODBC"))
        q.exec(QStringLiteral("SET statement_timeout = %1").arg(ms));
}

QString maskPassword(const QString& connectionText) {
    static const QRegularExpression re(QStringLiteral("(PWD\\s*=)[^;]*"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString masked = connectionText;
    masked.replace(re, QStringLiteral("\\1***"));
    return masked;
}

void configureDatabase(QSqlDatabase& db, const ConnectionParameters& p) {
    if (p.driver == QLatin1String("QSQLITE")) {
        db.setDatabaseName(p.databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        return;
    }
    if (p.driver == QLatin1String("QODBC")) {
        // The database name is the data source; server, user and password complete it.
        db.setDatabaseName(odbcConnectionText(p));
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10;SQL_ATTR_CONNECTION_TIMEOUT=10"));
    } else {
        db.setHostName(p.host);
        if (p.port > 0)
            db.setPort(p.port);
        db.setDatabaseName(p.databasePath);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    db.setUserName(p.user);
    db.setPassword(p.password);
}

QSqlDatabase openConnectionFromText(const QString& connectionText, const QString& connectionName,
                                    const ConnectionParameters& session) {
    QString dsn, uid, pwd;
    for (const QString& part : connectionText.split(QLatin1Char(';'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = part.left(eq).trimmed().toUpper();
        const QString value = part.mid(eq + 1).trimmed();
        if (key == QLatin1String("DSN"))
            dsn = value;
        else if (key == QLatin1String("UID"))
            uid = value;
        else if (key == QLatin1String("PWD"))
            pwd = value;
    }

    ConnectionParameters p;
    if (!session.driver.isEmpty() && session.databaseName == dsn && session.user == uid) {
        p = session;
        p.password = pwd;
    } else {
        p.driver = QStringLiteral("QSQLITE");
        p.databasePath = sqliteFileFor(dsn);
        if (!QFileInfo(p.databasePath).isFile())
            throw ServiceError(
                ServiceError::DatabaseError,
                QStringLiteral("No se pudo abrir la base de datos '%1': no existe el archivo %2.")
                    .arg(dsn, p.databasePath),
                QStringLiteral("ReportEngine"));
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(p.driver, connectionName);
    if (const QString why = openDatabase(db, p); !why.isEmpty()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw ServiceError(ServiceError::DatabaseError,
                           QStringLiteral("No se pudo abrir la base de datos '%1': %2").arg(dsn, why),
                           QStringLiteral("ReportEngine"));
    }
    return db;
}

} // namespace oc
