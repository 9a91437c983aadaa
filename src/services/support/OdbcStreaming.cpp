#include "OdbcStreaming.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace oc {

namespace {

// The ODBC installer library's reader of odbc.ini and odbcinst.ini, which finds the files the way
// the driver manager does (ODBCINI, ODBCSYSINI, the user's and the system's files). It is loaded
// when an ODBC connection is first set up, so the program does not pay for it otherwise; without
// it no unixODBC driver (psqlODBC needs it too) is installed.
using ProfileReader = int (*)(const char* section, const char* entry, const char* fallback, char* buffer,
                              int size, const char* file);

ProfileReader profileReader() {
    static const ProfileReader reader = []() -> ProfileReader {
        void* library = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        return reinterpret_cast<ProfileReader>(dlsym(library, "SQLGetPrivateProfileString"));
    }();
    return reader;
}

// Report connections are set up on worker threads; the reader keeps a cache of the files.
std::mutex& readerMutex() {
    static std::mutex mutex;
    return mutex;
}

QString profileValue(ProfileReader reader, const QString& section, const char* entry, const char* file) {
    char buffer[1024] = {};
    const int length = reader(section.toLocal8Bit().constData(), entry, "", buffer, int(sizeof buffer), file);
    if (length <= 0)
        return {};
    return QString::fromLocal8Bit(buffer, qstrnlen(buffer, sizeof buffer)).trimmed();
}

bool textSets(const QString& connectionText, const QString& key) {
    const QRegularExpression re(QStringLiteral("(^|;)\\s*%1\\s*=").arg(QRegularExpression::escape(key)),
                                QRegularExpression::CaseInsensitiveOption);
    return connectionText.contains(re);
}

} // namespace

QString odbcStreamingOptions(const QString& dataSource, const QString& connectionText) {
    const ProfileReader reader = profileReader();
    if (!reader || dataSource.isEmpty())
        return {};
    std::lock_guard lock(readerMutex());
    // A data source names its driver by its entry in odbcinst.ini or by the library's path.
    const QString driver = profileValue(reader, dataSource, "Driver", "odbc.ini");
    if (driver.isEmpty())
        return {};
    QString library = driver;
    if (!driver.contains(QLatin1Char('/')))
        library = profileValue(reader, driver, "Driver", "odbcinst.ini");
    // psqlodbcw.so (Unicode) or psqlodbca.so (ANSI).
    if (!QFileInfo(library).fileName().startsWith(QLatin1String("psqlodbc")))
        return {};

    // Without a cursor psqlODBC reads the whole result into memory before handing over the first
    // row: a report of a million orders then takes hundreds of megabytes. With one it fetches
    // 2,000 rows at a time, which reads as fast as PostgreSQL's own driver.
    QStringList options;
    for (const auto& [key, value] : {std::pair{"UseDeclareFetch", "1"}, std::pair{"Fetch", "2000"}}) {
        const QString name = QString::fromLatin1(key);
        if (!textSets(connectionText, name) && profileValue(reader, dataSource, key, "odbc.ini").isEmpty())
            options << name + QLatin1Char('=') + QLatin1String(value);
    }
    return options.join(QLatin1Char(';'));
}

} // namespace oc
