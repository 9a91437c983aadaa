#pragma once

// What the printing tests share: the private print service that ./test starts (a cups-pdf queue
// made the default), where that queue leaves its PDFs, and what pdfinfo and pdftoppm say about a
// PDF.

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSizeF>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace octest {

// The queue of the private print service; empty when ./test did not start one.
inline QString testQueue() {
    if (qEnvironmentVariableIsEmpty("OC_CUPS_DIR") || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
        return QString();
    return qEnvironmentVariable("OC_CUPS_QUEUE", QStringLiteral("PDF"));
}

// Runs one of the print service's own commands (lpadmin, cupsreject, ...) on the private service.
inline bool printAdmin(const QString& program, const QStringList& arguments) {
    QString out, err;
    const int status = runCommand(program, arguments, &out, &err, 30000);
    if (status != 0)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(u' ')), qPrintable(err));
    return status == 0;
}

// Where cups-pdf writes the jobs of the user running the tests: the "Out" setting of its
// configuration (the queue's own file first), with ${HOME} and ${USER} of that user's account.
inline QString cupsPdfOutputFolder(const QString& queue) {
    QString out = QStringLiteral("/var/spool/cups-pdf/${USER}");
    for (const QString& name : {QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue),
                                QStringLiteral("/etc/cups/cups-pdf.conf")}) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        static const QRegularExpression outLine(QStringLiteral("^\\s*Out\\s+(\\S.*?)\\s*$"));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QRegularExpressionMatch m = outLine.match(line);
            if (m.hasMatch())
                out = m.captured(1);
        }
        break;
    }
    const passwd* account = getpwuid(getuid());
    if (account) {
        out.replace(QStringLiteral("${HOME}"), QString::fromLocal8Bit(account->pw_dir));
        out.replace(QStringLiteral("${USER}"), QString::fromLocal8Bit(account->pw_name));
    }
    return out;
}

// The PDFs in a folder and when each was last written.
using FolderState = QHash<QString, QDateTime>;

inline FolderState pdfsIn(const QString& folder) {
    FolderState state;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        state.insert(f.absoluteFilePath(), f.lastModified());
    return state;
}

struct PdfFacts {
    int pages = 0;
    QSizeF pageSize; // points, of the first page
};

// What pdfinfo says; no pages when it cannot read the file.
inline PdfFacts pdfFacts(const QString& path) {
    PdfFacts facts;
    QString out;
    if (runCommand(QStringLiteral("pdfinfo"), {path}, &out) != 0)
        return facts;
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression size(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption);
    facts.pages = pages.match(out).captured(1).toInt();
    const QRegularExpressionMatch m = size.match(out);
    facts.pageSize = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    return facts;
}

// The PDF the queue writes for a job sent after `before` was taken: a new file (or a rewritten
// one) in the output folder, once pdfinfo reads it whole. Empty after `timeoutMs`.
inline QString waitForPrintedPdf(const QString& folder, const FolderState& before, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    QString candidate;
    qint64 lastSize = -1;
    while (!deadline.hasExpired()) {
        QString newest;
        QDateTime newestTime;
        const FolderState now = pdfsIn(folder);
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (before.value(it.key()) == it.value())
                continue;
            if (newest.isEmpty() || it.value() > newestTime) {
                newest = it.key();
                newestTime = it.value();
            }
        }
        if (!newest.isEmpty()) {
            const qint64 size = QFileInfo(newest).size();
            // The backend writes the file as it converts: wait until it stops growing and reads.
            if (newest == candidate && size == lastSize && size > 0 && pdfFacts(newest).pages > 0)
                return newest;
            candidate = newest;
            lastSize = size;
        }
        QThread::msleep(200);
    }
    return QString();
}

// The box holding every dark pixel of one page, in points, from a coarse rendering.
inline QRectF inkBox(const QString& pdf, int page, const QString& scratchFolder) {
    constexpr int dpi = 36;
    const QString prefix = QDir(scratchFolder).filePath(QStringLiteral("ink"));
    if (runCommand(QStringLiteral("pdftoppm"),
                   {"-r", QString::number(dpi), "-gray", "-f", QString::number(page), "-l",
                    QString::number(page), "-singlefile", pdf, prefix}) != 0)
        return QRectF();
    QImage image(prefix + QStringLiteral(".pgm"));
    QFile::remove(prefix + QStringLiteral(".pgm"));
    if (image.isNull())
        return QRectF();
    image = image.convertToFormat(QImage::Format_Grayscale8);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] < 160) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return QRectF();
    const qreal point = 72.0 / dpi;
    return QRectF(left * point, top * point, (right - left + 1) * point, (bottom - top + 1) * point);
}

// A TCP port on 127.0.0.1 that takes connections (the system completes them) and never answers.
class SilentService {
public:
    SilentService() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 16) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentService() {
        if (m_socket >= 0)
            close(m_socket);
    }
    SilentService(const SilentService&) = delete;
    SilentService& operator=(const SilentService&) = delete;

    // What CUPS_SERVER holds to send a client here; empty when the port could not be opened.
    QString server() const { return m_port ? QStringLiteral("127.0.0.1:%1").arg(m_port) : QString(); }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace octest
