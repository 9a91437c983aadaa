/*
 * Implements OutputFile. Bytes written through QIODevice gather in a buffer and go to one of three
 * places: an unnamed O_TMPFILE file in the target folder, a hidden temporary name created
 * exclusively (when unnamed files are refused or forced off for tests), or a character device or
 * FIFO written in place. create() must come first. Write failures are kept in m_errno instead of
 * being thrown, and throwIfFailed, flushToFile and the commit methods turn them into ServiceError
 * after discarding the file. commitReplacing and commitAsNew name the file by link or rename, then
 * closeNamed closes it, and the destructor discards whatever was not committed.
 */
#include "OutputFile.h"

#include "ReportErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oc::report {

namespace {

// This switch is shared by the whole process and read only by create(), so it affects files
// created after it is set.
bool hiddenNamesOnly = false;

// Writes reach the disk in pieces of this size: few system calls, little memory.
constexpr qsizetype BufferSize = 256 * 1024;

// For example, fd 7 gives "/proc/self/fd/7". linkat with AT_SYMLINK_FOLLOW on this path gives the
// unnamed file a name, and libraries can open it by this path.
QByteArray procPath(int fd) {
    return QByteArray("/proc/self/fd/") + QByteArray::number(fd);
}

// A hidden name next to the final one, unlikely to meet any other file's.
QString hiddenName(const QString& path) {
    // For /out/r.pdf this gives /out/.r.pdf.tmp- followed by the 32 hex digits of a new UUID, in
    // the same folder so a later rename stays on one file system.
    const QFileInfo target(path);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".tmp-") +
           QUuid::createUuid().toString(QUuid::Id128);
}

// A path that cannot be stat'ed, such as one that does not exist yet, counts as an ordinary
// target.
bool isSpecialFile(const QString& path) {
    struct stat st {};
    // stat() follows a link: a name that leads to a terminal or a pipe is written straight into.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
}

// The file systems that cannot make unnamed files (or hard links) say so with one of these.
bool notSupported(int error) {
    return error == EOPNOTSUPP || error == ENOTSUP || error == EISDIR || error == EINVAL || error == ENOSYS ||
           error == EPERM;
}

} // namespace

// Disk full, quota, size, permission, read-only and I/O errors get their own wording, and any
// other number shows the system's strerror text. It always throws.
void failWritingFile(const QString& path, int errorNumber) {
    const QString shown = QDir::toNativeSeparators(path);
    QString message;
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        message = QStringLiteral("No hay espacio suficiente en el disco para guardar %1.").arg(shown);
        break;
    case EFBIG:
        message = QStringLiteral("No se pudo guardar %1: el archivo supera el tamaño que admite el disco.")
                      .arg(shown);
        break;
    case EACCES:
    case EPERM:
        message = QStringLiteral("No se pudo guardar %1: no hay permiso para escribir allí.").arg(shown);
        break;
    case EROFS:
        message = QStringLiteral("No se pudo guardar %1: el disco es de solo lectura.").arg(shown);
        break;
    case EIO:
        message =
            QStringLiteral("No se pudo guardar %1: el disco no respondió bien (error de entrada y salida).")
                .arg(shown);
        break;
    default:
        message = QStringLiteral("No se pudo guardar %1: %2.")
                      .arg(shown, QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
    throw ServiceError(ServiceError::PathFileAccess, message, errorSource());
}

void OutputFile::useHiddenNamesOnly(bool on) {
    hiddenNamesOnly = on;
}

// The path is made absolute once, so the folder used by create() and the names used by commit do
// not depend on the working directory later.
OutputFile::OutputFile(const QString& path) : m_path(QFileInfo(path).absoluteFilePath()) {}

OutputFile::~OutputFile() {
    if (!m_done)
        discard();
}

void OutputFile::create() {
    if (isSpecialFile(m_path)) {
        // The device is opened without O_CREAT or O_TRUNC and written as it is. m_device makes the
        // commit steps skip any naming.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0)
            failWritingFile(m_path, errno);
        m_device = true;
    } else {
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
        m_fd = hiddenNamesOnly ? -1 : ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // The hidden-name fallback is taken only when forced or when the error says unnamed files
        // are unsupported. Errors such as EACCES fail directly below with their own errno.
        if (m_fd < 0 && (hiddenNamesOnly || notSupported(errno))) {
            m_temporary = hiddenName(m_path);
            // O_EXCL: never a file someone else made, nor a link planted under that name.
            m_fd = ::open(QFile::encodeName(m_temporary).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            // The name is cleared so that discard() never unlinks a file this object did not
            // create.
            if (m_fd < 0)
                m_temporary.clear();
        }
        if (m_fd < 0)
            failWritingFile(m_path, errno);
        // A report written again over an older one keeps the permissions someone gave that one.
        struct stat older {};
        // lstat does not follow a link at the target, so only a regular older file lends its
        // permission bits (e.g. 0640), without the file-type bits.
        if (::lstat(QFile::encodeName(m_path).constData(), &older) == 0 && S_ISREG(older.st_mode))
            ::fchmod(m_fd, older.st_mode & 07777);
    }
    m_buffer.reserve(BufferSize);
    // Unbuffered makes every QIODevice write reach writeData, which does its own buffering in
    // m_buffer.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QString OutputFile::pathForWriters() const {
    // An unnamed file has no other path than its /proc entry. A hidden file is reached by its
    // temporary name.
    return m_temporary.isEmpty() ? QString::fromLatin1(procPath(m_fd)) : m_temporary;
}

void OutputFile::failedWriting(int errorNumber, const QString& what) const {
    // Disk-full errors get the wording of failWritingFile. Every other error carries the writer's
    // own text `what`.
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        failWritingFile(m_path, errorNumber);
    throw ServiceError(
        ServiceError::PathFileAccess,
        QStringLiteral("No se pudo escribir el archivo %1: %2").arg(QDir::toNativeSeparators(m_path), what),
        errorSource());
}

qint64 OutputFile::writeData(const char* data, qint64 size) {
    // Once a write has failed, every later write returns -1, so the caller sees the device fail
    // and m_errno keeps the first error.
    if (m_errno)
        return -1;
    m_buffer.append(data, size);
    // Smaller writes only append. The buffer goes to disk once it reaches BufferSize, and the full
    // `size` is reported even though those bytes may still be buffered.
    if (m_buffer.size() >= BufferSize && !flushBuffer())
        return -1;
    return size;
}

bool OutputFile::flushBuffer() {
    const char* data = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0) {
        // The loop resumes after partial writes, e.g. a 256 KiB buffer written as 200 KiB and then
        // 56 KiB.
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 bytes is treated as a full disk.
            m_errno = n < 0 ? errno : ENOSPC;
            setErrorString(QString::fromLocal8Bit(std::strerror(m_errno)));
            return false;
        }
        data += n;
        left -= n;
    }
    m_buffer.clear();
    return true;
}

void OutputFile::throwIfFailed() {
    if (m_errno) {
        // The error number is copied first because failWritingFile must receive it after discard()
        // has removed the partial file.
        const int error = m_errno;
        discard();
        failWritingFile(m_path, error);
    }
}

// A library reopening the file by pathForWriters() sees every byte written so far, and the file
// stays open for more writes.
void OutputFile::flushToFile() {
    if (!m_errno)
        flushBuffer();
    throwIfFailed();
}

void OutputFile::finishWriting() {
    if (!m_errno)
        flushBuffer();
    // A failed flushBuffer sets m_errno, so this check catches both an earlier write failure and a
    // failure of the final flush.
    if (m_errno) {
        const int error = m_errno;
        discard();
        failWritingFile(m_path, error);
    }
}

void OutputFile::commitReplacing() {
    finishWriting();
    const QByteArray target = QFile::encodeName(m_path);
    // A device needs no name. A hidden file is renamed over the target, and an unnamed file is
    // linked, possibly through a hidden name.
    if (!m_device) {
        QByteArray from = QFile::encodeName(m_temporary);
        if (m_temporary.isEmpty()) {
            // linkat() never replaces: the name is taken under a hidden name first, then renamed over
            // the older file in one step (rename() replaces a planted link, it does not follow it).
            if (::linkat(AT_FDCWD, procPath(m_fd).constData(), AT_FDCWD, target.constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                // The target did not exist and the link took it directly, so nothing is left to
                // rename.
                from.clear();
            } else if (errno == EEXIST) {
                m_temporary = hiddenName(m_path);
                from = QFile::encodeName(m_temporary);
                if (::linkat(AT_FDCWD, procPath(m_fd).constData(), AT_FDCWD, from.constData(),
                             AT_SYMLINK_FOLLOW) != 0) {
                    const int error = errno;
                    m_temporary.clear();
                    discard();
                    failWritingFile(m_path, error);
                }
            } else {
                const int error = errno;
                discard();
                failWritingFile(m_path, error);
            }
        }
        if (!from.isEmpty() && std::rename(from.constData(), target.constData()) != 0) {
            const int error = errno;
            discard();
            failWritingFile(m_path, error);
        }
        // After a successful rename the hidden name no longer exists, so it is forgotten and
        // discard() will not unlink anything.
        m_temporary.clear();
    }
    if (const int error = closeNamed())
        failWritingFile(m_path, error);
}

int OutputFile::closeNamed() {
    const int closed = ::close(m_fd);
    // errno is read right after close(), before any other call can change it.
    const int error = errno;
    m_fd = -1;
    m_done = true;
    QIODevice::close();
    // Some file systems (network ones) report a write that failed only here.
    return closed != 0 && error != EINTR ? error : 0;
}

QString OutputFile::commitAsNew(const std::function<QString(int attempt)>& nameFor) {
    if (m_device) {
        commitReplacing();
        return m_path;
    }
    finishWriting();
    QString taken;
    // Candidates are tried in order. EEXIST moves on, e.g. nameFor(1) is taken so nameFor(2) is
    // tried, while any other error, or reaching 10000 attempts, fails.
    for (int attempt = 1; taken.isEmpty(); ++attempt) {
        const QString candidate = QFileInfo(nameFor(attempt)).absoluteFilePath();
        const QByteArray name = QFile::encodeName(candidate);
        int result;
        if (m_temporary.isEmpty()) {
            // linkat never replaces an existing name, so EEXIST means the candidate is taken.
            result =
                ::linkat(AT_FDCWD, procPath(m_fd).constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
        } else {
            // link() leaves the hidden name in place as a second name for the same data, and it is
            // removed after the loop.
            result = ::link(QFile::encodeName(m_temporary).constData(), name.constData());
            if (result != 0 && notSupported(errno)) {
                // No hard links here: the name is reserved with an empty file of our own, then the
                // complete file is renamed over it.
                const int reserved =
                    ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                // An O_EXCL failure with EEXIST leaves result -1 and errno EEXIST, so the loop
                // moves on to the next candidate.
                result = reserved < 0 ? -1 : 0;
                if (reserved >= 0) {
                    ::close(reserved);
                    result = std::rename(QFile::encodeName(m_temporary).constData(), name.constData());
                    if (result == 0)
                        m_temporary.clear();
                    else
                        ::unlink(name.constData());
                }
            }
        }
        if (result == 0)
            taken = candidate;
        else if (errno != EEXIST || attempt >= 10000) {
            const int error = errno;
            discard();
            failWritingFile(candidate, error);
        }
    }
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
    if (const int error = closeNamed()) {
        ::unlink(QFile::encodeName(taken).constData());
        failWritingFile(taken, error);
    }
    return taken;
}

// Each step checks its own state, so calling it after a commit or an earlier discard only resets
// fields. m_done keeps the destructor from calling it again.
void OutputFile::discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
    m_done = true;
    if (isOpen())
        QIODevice::close();
}

} // namespace oc::report
