#pragma once

#include <QString>
#include <exception>

namespace oc {

// The one failure type of the program. Outside components and procedures throw it; handlers decide
// by its number, the way the suite's procedures always have.
class ServiceError : public std::exception {
public:
    enum Number : int {
        InvalidArgument = 5,
        Overflow = 6,
        TypeMismatch = 13,
        BadFileName = 52,
        PathFileAccess = 75,
        ItemNotFound = 3265,
        NoCurrentRecord = 3021,
        DatabaseError = 3146, // generic failure reported by the database driver
        ObjectClosed = 3704,
    };

    ServiceError(int number, QString description, QString source = {});

    int number() const noexcept { return m_number; }
    const QString& description() const noexcept { return m_description; }
    const QString& source() const noexcept { return m_source; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_number;
    QString m_description;
    QString m_source;
    QByteArray m_what;
};

} // namespace oc
