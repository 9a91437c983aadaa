/*
 * Checks WriteLookupCatalogue, which writes the lookup service's catalogue file, and
 * readCatalogueEntry, which finds one entry in such a file by table name. The file holds seven
 * fixed-width records. Each record has a caption, a table name and a bar-delimited column list
 * padded to 100, 100 and 500 bytes, then 500 blanks and CR LF. Tests compare the bytes, read an
 * entry back, feed damaged records that must be refused, and point the writer at a folder it
 * cannot write.
 */
#include "LookupService.h"
#include "Services.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

class TestLookupCatalogue : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString write() {
        const QString path = m_dir.filePath(QStringLiteral("consultas.cvn"));
        // WriteLookupCatalogue leaves an existing file alone, so the old file is removed to make
        // each call write afresh.
        QFile::remove(path);
        Services::lookupService().setCatalogueFile(path);
        WriteLookupCatalogue();
        return path;
    }

private Q_SLOTS:
    void init() { Services::reset(); }
    void cleanupTestCase() { Services::reset(); }

    void fileByteForByte() {
        QFile f(write());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        // Seven records of 1200 bytes plus CR LF: 7 × 1202 = 8414.
        QCOMPARE(all.size(), 8414);
        const QByteArray first = all.left(1202);
        QByteArray expected = QByteArray("ARTICULOS").leftJustified(100, ' ') +
                              QByteArray("V_MA_ARTICULOS").leftJustified(100, ' ') +
                              QByteArray("|DESCRIPCION|IDARTICULO|").leftJustified(500, ' ') +
                              QByteArray(500, ' ') + "\r\n";
        QCOMPARE(first, expected);
        // Seven lines of 1200 characters, captions at column 1, tables at 101, columns at 201.
        const QList<QByteArray> lines = all.split('\n');
        QCOMPARE(lines.size(), 8);
        QVERIFY(lines.last().isEmpty());
        const QList<QByteArray> tables{"V_MA_ARTICULOS",     "VT_CLIENTES",     "VT_PROVEEDORES",
                                       "MA_CONTACTOS",       "V_TA_VENDEDORES", "V_TA_TECNICOS",
                                       "V_MA_MANTENIMIENTOS"};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(lines[i].size(), 1201); // 1200 + CR
            QCOMPARE(lines[i].mid(100, 100).trimmed(), tables[i]);
        }
        // lines[3] is the MA_CONTACTOS record, whose column list is checked in full.
        QCOMPARE(lines[3].mid(200, 500).trimmed(),
                 QByteArray("|Nombre_y_Apellido|Domicilio|Localidad|Telefono|"));
    }

    void readsAnEntryBack() {
        const QString path = write();
        // The table name matches in any letter case, and the columns come back from between the
        // bars in order. An unknown table throws.
        const LookupCatalogueEntry e = readCatalogueEntry(path, QStringLiteral("vt_proveedores"));
        QCOMPARE(e.caption, QStringLiteral("PROVEEDORES"));
        QCOMPARE(e.tableName, QStringLiteral("VT_PROVEEDORES"));
        QCOMPARE(e.columns, (QStringList{"RAZON_SOCIAL", "CODIGO"}));
        QVERIFY_THROWS_EXCEPTION(ServiceError, readCatalogueEntry(path, QStringLiteral("NO_ESTA")));
    }

    void refusesWhatItCannotRead_data() {
        QTest::addColumn<QByteArray>("content");
        QByteArray good = QByteArray("PROVEEDORES").leftJustified(100, ' ') +
                          QByteArray("VT_PROVEEDORES").leftJustified(100, ' ') +
                          QByteArray("|RAZON_SOCIAL|CODIGO|").leftJustified(500, ' ') + QByteArray(500, ' ') +
                          "\r\n";
        // Five damaged forms of one valid record: cut to 1000 bytes; NUL bytes in the table field
        // (bytes 150 to 159); the CR at byte 1200 replaced by a blank; a column list holding a
        // non-name; and columns without bars.
        QTest::newRow("short record") << good.left(1000);
        QByteArray zeros = good;
        zeros.replace(150, 10, QByteArray(10, '\0'));
        QTest::newRow("padded with zeros") << zeros;
        QByteArray noLineEnd = good;
        noLineEnd[1200] = ' ';
        QTest::newRow("no line end") << noLineEnd;
        QByteArray injected = good;
        injected.replace(200, 40, QByteArray("|RAZON_SOCIAL|CODIGO; DROP TABLE x|").leftJustified(40, ' '));
        QTest::newRow("column that is not a name") << injected;
        QByteArray noBars = good;
        noBars.replace(200, 30, QByteArray("RAZON_SOCIAL CODIGO").leftJustified(30, ' '));
        QTest::newRow("column list without bars") << noBars;
    }
    void refusesWhatItCannotRead() {
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(QStringLiteral("malo.cvn"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        try {
            readCatalogueEntry(path, QStringLiteral("VT_PROVEEDORES"));
            QFAIL("a malformed catalogue must be refused");
        } catch (const ServiceError& e) {
            // Each refusal is a ServiceError whose description says the file cannot be read.
            QVERIFY2(e.description().contains(QStringLiteral("no se puede leer")),
                     qPrintable(e.description()));
        }
    }

    void unwritableFolderFails() {
        // The folder does not exist under /proc, so creating the file fails with PathFileAccess.
        Services::lookupService().setCatalogueFile(QStringLiteral("/proc/no-hay-carpeta/consultas.cvn"));
        try {
            WriteLookupCatalogue();
            QFAIL("writing must fail");
        } catch (const ServiceError& e) {
            QCOMPARE(e.number(), int(ServiceError::PathFileAccess));
        }
    }
};

OC_TEST_MAIN(TestLookupCatalogue)
#include "tst_lookupcatalogue.moc"
