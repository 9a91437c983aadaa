// Report files named only when complete: an older file replaced at once, a new name never taken
// twice nor followed through a link, nothing left behind otherwise. Both ways of writing: a file
// without a name, and a hidden name (file systems without unnamed files).

#include "OutputFile.h"
#include "ServiceError.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using oc::report::OutputFile;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestOutputFile : public QObject {
    Q_OBJECT

    void addModes() {
        QTest::addColumn<bool>("hiddenNames");
        QTest::newRow("unnamed file") << false;
        QTest::newRow("hidden name") << true;
    }

private Q_SLOTS:
    void cleanup() { OutputFile::useHiddenNamesOnly(false); }

    // The older file stays whole until the new one is complete, which then takes its place and its
    // permissions; a link under the name is replaced, not written through.
    void replacesWhenComplete_data() { addModes(); }
    void replacesWhenComplete() {
        QFETCH(bool, hiddenNames);
        OutputFile::useHiddenNamesOnly(hiddenNames);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("informe.csv"));
        writeFile(path, "viejo");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        {
            OutputFile file(path);
            file.create();
            file.write("nuevo");
            file.flushToFile();
            QCOMPARE(contents(path), QByteArray("viejo"));
            file.commitReplacing();
        }
        QCOMPARE(contents(path), QByteArray("nuevo"));
        const QFile::Permissions modeBits(0x7077); // owner, group, others
        QCOMPARE(QFile::permissions(path) & modeBits,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QCOMPARE(entries(dir.path()), QStringList{"informe.csv"});

        const QString victim = dir.filePath(QStringLiteral("ajeno.txt"));
        writeFile(victim, "ajeno");
        QVERIFY(QFile::remove(path) && QFile::link(victim, path));
        OutputFile file(path);
        file.create();
        file.write("otro");
        file.commitReplacing();
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(contents(path), QByteArray("otro"));
        QCOMPARE(contents(victim), QByteArray("ajeno"));
        QCOMPARE(entries(dir.path()), (QStringList{"ajeno.txt", "informe.csv"}));
    }

    // A new name skips every name taken, a dangling link included.
    void takesTheFirstFreeName_data() { addModes(); }
    void takesTheFirstFreeName() {
        QFETCH(bool, hiddenNames);
        OutputFile::useHiddenNamesOnly(hiddenNames);
        QTemporaryDir dir;
        auto nameFor = [&](int n) { return dir.filePath(QStringLiteral("r_%1.pdf").arg(n)); };
        writeFile(nameFor(1), "uno");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("no-existe")), nameFor(2)));
        OutputFile file(nameFor(1));
        file.create();
        file.write("tres");
        QCOMPARE(file.commitAsNew(nameFor), nameFor(3));
        QCOMPARE(contents(nameFor(1)), QByteArray("uno"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("no-existe"))));
        QCOMPARE(contents(nameFor(3)), QByteArray("tres"));
        QCOMPARE(entries(dir.path()), (QStringList{"r_1.pdf", "r_2.pdf", "r_3.pdf"}));
    }

    // A file never committed, or one whose folder went away, leaves nothing.
    void leavesNothingOtherwise_data() { addModes(); }
    void leavesNothingOtherwise() {
        QFETCH(bool, hiddenNames);
        OutputFile::useHiddenNamesOnly(hiddenNames);
        QTemporaryDir dir;
        {
            OutputFile file(dir.filePath(QStringLiteral("a.pdf")));
            file.create();
            file.write(QByteArray(1 << 20, 'x'));
        }
        QCOMPARE(entries(dir.path()), QStringList());
        OutputFile file(dir.filePath(QStringLiteral("no-hay/a.pdf")));
        QVERIFY_THROWS_EXCEPTION(oc::ServiceError, file.create());
    }
};

OC_TEST_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
