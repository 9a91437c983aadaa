#include "IniFile.h"
#include "Services.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // rules_data fills one table whose four columns every row shares; QtTest then runs rules once
    // per row.
    void rules_data();
    void rules();
    void fileLookup();
};

void TestIniFile::rules_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // "<none>" when the default applies

    // The shared sample has a comment line, a section name containing a bar, a key indented and
    // padded with blanks, a commented-out second FlatToolbars, an empty value and a value with
    // inner blanks; each row below probes one of these.
    const QByteArray ini = R"(; comentario
[Iconos]
IconoDelSistema = MIICONO
[PUESTO1|COMPRAS]
  FlatToolbars=0  
; FlatToolbars=5
Vacia=
[Reportes]
CarpetaSalida = /tmp/salida con blancos
)";
    QTest::newRow("plain") << ini << "Iconos"
                           << "IconoDelSistema"
                           << "MIICONO";
    QTest::newRow("any letter case") << ini << "iconos"
                                     << "ICONODELSISTEMA"
                                     << "MIICONO";
    QTest::newRow("blanks around names and values") << ini << "PUESTO1|COMPRAS"
                                                    << "FlatToolbars"
                                                    << "0";
    // The later "; FlatToolbars=5" line must not replace 0, and the section and key match in lower
    // case here.
    QTest::newRow("comment line ignored") << ini << "puesto1|compras"
                                          << "flattoolbars"
                                          << "0";
    QTest::newRow("empty value is a value") << ini << "PUESTO1|COMPRAS"
                                            << "Vacia"
                                            << "";
    QTest::newRow("blanks inside kept") << ini << "Reportes"
                                        << "CarpetaSalida"
                                        << "/tmp/salida con blancos";
    QTest::newRow("missing key") << ini << "Iconos"
                                 << "Otra"
                                 << "<none>";
    // A key is found only under the section it sits in: FlatToolbars exists under PUESTO1|COMPRAS
    // but not under Iconos.
    QTest::newRow("key of another section") << ini << "Iconos"
                                            << "FlatToolbars"
                                            << "<none>";
    QTest::newRow("missing section") << ini << "Nada"
                                     << "IconoDelSistema"
                                     << "<none>";
    QTest::newRow("CRLF lines") << QByteArray("[A]\r\nk=v\r\n") << "A"
                                << "k"
                                << "v";
    // With a repeated key the first line wins, so k reads 1 and not 2.
    QTest::newRow("first occurrence counts") << QByteArray("[A]\nk=1\nk=2\n") << "A"
                                             << "k"
                                             << "1";
    // A key written before any section header belongs to no section, so it is not found under A.
    QTest::newRow("no sections") << QByteArray("k=v\n") << "A"
                                 << "k"
                                 << "<none>";
    // Arbitrary bytes, including a NUL and an unmatched bracket, must give no match rather than a
    // failure.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff[\x01\x02=\x03\n\xfe]") << "A"
                                    << "k"
                                    << "<none>";
    // "[A" with no closing bracket is not taken as a header, so k=v belongs to no section.
    QTest::newRow("unclosed section") << QByteArray("[A\nk=v\n") << "A"
                                      << "k"
                                      << "<none>";

    // Encodings: a byte order mark is skipped, each line is UTF-8 when it can be, else Windows-1252.
    QTest::newRow("byte order mark before the first section")
        << QByteArray("\xef\xbb\xbf[Iconos]\r\nIconoDelSistema=X\r\n") << "Iconos"
        << "IconoDelSistema"
        << "X";
    QTest::newRow("UTF-8 value") << QByteArray("[Reportes]\nCarpetaSalida=a\xc3\xb1o\n") << "Reportes"
                                 << "CarpetaSalida"
                                 << "año";
    QTest::newRow("Windows-1252 value") << QByteArray("[Reportes]\nCarpetaSalida=a\xf1o\n") << "Reportes"
                                        << "CarpetaSalida"
                                        << "año";
    // Bytes 0x80, 0x93 and 0x94 map to €, “ and ”, while 0x81 passes through as U+0081, as the
    // expected text shows.
    QTest::newRow("Windows-1252 beyond Latin-1") << QByteArray("[A]\nk=\x80 \x93x\x94 \x81\n") << "A"
                                                 << "k"
                                                 << "€ “x” \u0081";
    QTest::newRow("UTF-8 section and key, any letter case")
        << QByteArray("[Almac\xc3\xa9n]\nDescripci\xc3\xb3n=s\xc3\xad\n") << "ALMACÉN"
        << "descripción"
        << "sí";
    QTest::newRow("Windows-1252 section and key")
        << QByteArray("[Almac\xe9n]\nDescripci\xf3n=s\xed\n") << "Almacén"
        << "Descripción"
        << "sí";
    // The encoding is chosen line by line: the invalid UTF-8 in "x=\xf1" does not stop the next
    // line, "k=\xc3\xb1", from being read as UTF-8 ñ.
    QTest::newRow("each line by itself") << QByteArray("[A]\nx=\xf1\nk=\xc3\xb1\n") << "A"
                                         << "k"
                                         << "ñ";
    // A lead byte with nothing after it makes the line invalid UTF-8, so the whole line falls back
    // and 0xC3 reads as Ã.
    QTest::newRow("cut UTF-8 sequence is the code page") << QByteArray("[A]\nk=a\xc3\n") << "A"
                                                         << "k"
                                                         << "aÃ";
}

void TestIniFile::rules() {
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const auto value = IniFileImpl::lookup(content, section, key);
    QCOMPARE(value.value_or(QStringLiteral("<none>")), expected);
}

void TestIniFile::fileLookup() {
    QTemporaryDir dir;
    // This has to come before ReadValue so that the bare name resolves inside the temporary
    // folder, which is removed when dir goes out of scope.
    Services::setProgramFolder(dir.path());
    QFile f(dir.filePath(QStringLiteral("CN000pr.INI")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Iconos]\nIconoDelSistema=X\n");
    f.close();
    IniFileImpl ini;
    // A bare name is looked up in the program folder; a path is taken as it stands.
    QCOMPARE(ini.ReadValue(QStringLiteral("CN000pr.INI"), QStringLiteral("Iconos"),
                           QStringLiteral("IconoDelSistema"), QStringLiteral("ICONCORVANEMC")),
             QStringLiteral("X"));
    QCOMPARE(ini.ReadValue(f.fileName(), QStringLiteral("Iconos"), QStringLiteral("IconoDelSistema"),
                           QStringLiteral("D")),
             QStringLiteral("X"));
    // A file that does not exist gives the caller's default instead of an error.
    QCOMPARE(ini.ReadValue(QStringLiteral("NOHAY.INI"), QStringLiteral("Iconos"),
                           QStringLiteral("IconoDelSistema"), QStringLiteral("ICONCORVANEMC")),
             QStringLiteral("ICONCORVANEMC"));
    // A path that names a folder also falls back to the default.
    QCOMPARE(ini.ReadValue(dir.path(), QStringLiteral("Iconos"), QStringLiteral("IconoDelSistema"),
                           QStringLiteral("D")),
             QStringLiteral("D")); // a folder is no INI file
}

OC_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
