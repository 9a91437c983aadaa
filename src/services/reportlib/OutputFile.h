#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

namespace oc::report {

// A report file that gets its name only when it is complete.
//
// The bytes go to a file without a name in the target folder (O_TMPFILE): a run that is killed, or
// a machine that stops, leaves nothing behind, and no other program sees a half-written report. On
// file systems that cannot make such files, a hidden temporary name in the same folder takes its
// place (created exclusively, removed on failure). commit() then gives the file its final name:
//  - commitReplacing(): the given path, replacing an older file of that name at once;
//  - commitAsNew(): the first free name the caller proposes, never replacing anything and never
//    following a symbolic link planted under one of those names, so that runs naming their files
//    after the same second each keep their own.
// A path that names a character device or a FIFO (a terminal, /dev/stdout) is written straight
// into.
//
// Failures throw ServiceError in Spanish; a full disk says so.
class OutputFile : public QIODevice {
public:
    // `path` is where the file will go (commitAsNew() takes its folder only).
    explicit OutputFile(const QString& path);
    ~OutputFile() override; // discards what was not committed

    // Creates the unnamed file (or opens the device). Throws when the folder refuses it.
    void create();

    // A name other writers can open the file by (a library that writes to a path of its own).
    QString pathForWriters() const;
    // Takes note of a failure of such a writer: the error number it left.
    [[noreturn]] void failedWriting(int errorNumber, const QString& what) const;

    // A write that failed (the device says so too): throws its message, the file discarded.
    void throwIfFailed();
    // Everything written so far reaches the file, for a reader by pathForWriters(); throws on failure.
    void flushToFile();

    void commitReplacing();
    // nameFor(1), nameFor(2), ... until one is free; returns the path taken.
    QString commitAsNew(const std::function<QString(int attempt)>& nameFor);
    void discard();

    bool isSequential() const override { return true; }

    // For tests only: behave as on a file system without unnamed files (network shares).
    static void useHiddenNamesOnly(bool on);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool flushBuffer();
    void finishWriting();
    // Closes the file once it has its name: 0, or the error number of a write that failed only now.
    int closeNamed();

    QString m_path;
    QString m_temporary; // the hidden name, when the folder cannot hold unnamed files
    int m_fd = -1;
    bool m_device = false;
    bool m_done = false;
    int m_errno = 0;
    QByteArray m_buffer;
};

// The message for a file that could not be written, with the reason an error number gives (a full
// disk in the user's words).
[[noreturn]] void failWritingFile(const QString& path, int errorNumber);

} // namespace oc::report
