#pragma once

// What every fuzz target shares: the regional settings the program runs under, a quiet Qt message
// handler, a check that turns a broken property into a crash the fuzzer records, and the way one
// input is cut into several texts.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ocfuzz {

[[noreturn]] inline void fail(const char* check, const QString& detail) {
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n*** %s\n", check, qUtf8Printable(detail));
    std::abort();
}

// The program's users write numbers and dates the Argentine way; the tests pin the same locale.
inline void setUp() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// One input cut at a separator byte into texts, so a target can take several strings from one input.
// The separators are control characters that no typed value or file line holds, which keeps the
// seed files readable and lets the fuzzer move pieces around.
inline QList<QByteArray> split(QByteArrayView data, char separator) {
    QList<QByteArray> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= data.size(); ++i)
        if (i == data.size() || data[i] == separator) {
            out << data.sliced(start, i - start).toByteArray();
            start = i + 1;
        }
    return out;
}

inline QByteArrayView view(const uint8_t* data, size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace ocfuzz

#define OC_FUZZ_CHECK(condition, detail)                                                                     \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ocfuzz::fail(#condition, detail);                                                                \
    } while (false)
