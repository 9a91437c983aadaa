/*
 * Tests LoadSettings, which fills the modGlobal settings from the open session's configuration
 * table and builds the task document path from the folder it is given. Each case gets its own
 * SQLite file from openWith with chosen rows, runs the loader with "/carpeta/" and reads one field
 * back by name. Separate tests cover a table without CLAVE, a folder without a trailing slash, and
 * an overflowing colour that stops the loader midway.
 */
#include "Doubles.h"
#include "ModGlobal.h"
#include "Services.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QtTest>

using namespace oc;

using Rows = QList<QPair<QString, QString>>;
// Registers the row list so QTest can carry it as a data column.
Q_DECLARE_METATYPE(Rows)

class TestLoadSettings : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Numbers the database files so each openWith call writes a fresh one in the shared temporary
    // folder.
    int m_n = 0;

    // With withClave false the first column is named CODIGO, so ta_configuracion lacks CLAVE while
    // ta_configuracion2 always has it. Rows are spliced into the SQL text, so test keys and values
    // must not contain quotes.
    void openWith(const Rows& rows, bool withClave = true) {
        const QString path = m_dir.filePath(QStringLiteral("s%1.db").arg(++m_n));
        QStringList sql{withClave
                            ? QStringLiteral("CREATE TABLE ta_configuracion (CLAVE TEXT, VALOR TEXT)")
                            : QStringLiteral("CREATE TABLE ta_configuracion (CODIGO TEXT, VALOR TEXT)")};
        sql << QStringLiteral("CREATE TABLE ta_configuracion2 (CLAVE TEXT, VALOR TEXT)");
        for (const auto& [k, v] : rows)
            sql << QStringLiteral("INSERT INTO ta_configuracion VALUES ('%1', '%2')").arg(k, v);
        octest::createSqliteDatabase(path, sql);
        auto session = Services::newDataSession();
        session->setDatabaseName(path);
        session->Open(true, 3, QString());
        Services::set(std::move(session));
        ModGlobal& g = modGlobal();
        // Presetting both colours lets tests tell whether the loader replaced them.
        g.TextColour = 0; // what the session set-up leaves before the loader
        g.BackgroundColour = 16777215;
    }

private Q_SLOTS:
    void init() {
        Services::reset();
        resetModGlobal();
        Services::set(std::make_unique<octest::RecordingMessages>());
    }
    void cleanupTestCase() { Services::reset(); }

    void settings_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QVariant>("expected");

        // With no rows every lookup misses. The background and work orders get their defaults,
        // DecimalPlaces keeps the one blank Cfg returns for a missing key, and the trimmed titles
        // become empty.
        QTest::newRow("no rows: background cyan") << Rows{} << "BackgroundColour" << QVariant(16776960);
        QTest::newRow("no rows: text black") << Rows{} << "TextColour" << QVariant(0);
        QTest::newRow("no rows: work orders on") << Rows{} << "WorkOrderModule" << QVariant(true);
        QTest::newRow("no rows: decimals one blank") << Rows{} << "DecimalPlaces" << QVariant(" ");
        QTest::newRow("no rows: titles empty") << Rows{} << "CustomersTitle" << QVariant("");
        QTest::newRow("no rows: like off") << Rows{} << "UseLikeLookup" << QVariant(false);
        // An empty or zero CFondo keeps the default background, while CLetra 0 is kept as 0.
        QTest::newRow("CFondo empty") << Rows{{"CFondo", ""}} << "BackgroundColour" << QVariant(16776960);
        QTest::newRow("CFondo 0") << Rows{{"CFondo", "0"}} << "BackgroundColour" << QVariant(16776960);
        QTest::newRow("CFondo set") << Rows{{"CFondo", "12632256"}} << "BackgroundColour"
                                    << QVariant(12632256);
        // The expected results read the comma as the decimal point and round halves to the even
        // neighbour: 254.5 gives 254 and 255.5 gives 256.
        QTest::newRow("CFondo rounds half to even")
            << Rows{{"CFondo", "254,5"}} << "BackgroundColour" << QVariant(254);
        QTest::newRow("CFondo rounds 255.5 up")
            << Rows{{"CFondo", "255,5"}} << "BackgroundColour" << QVariant(256);
        QTest::newRow("CLetra set") << Rows{{"CLetra", "255"}} << "TextColour" << QVariant(255);
        QTest::newRow("CLetra 0 stays 0") << Rows{{"CLetra", "0"}} << "TextColour" << QVariant(0);
        // The NO check trims and ignores case, so " no " turns the module off but "NO." does not.
        // The SI check ignores case but does not trim, so " SI" leaves the option off.
        QTest::newRow("NO any case") << Rows{{"ModuloOrdenDeTrabajo", " no "}} << "WorkOrderModule"
                                     << QVariant(false);
        QTest::newRow("NO. is not NO")
            << Rows{{"ModuloOrdenDeTrabajo", "NO."}} << "WorkOrderModule" << QVariant(true);
        QTest::newRow("SI any case") << Rows{{"UsaConsultaLike", "si"}} << "UseLikeLookup" << QVariant(true);
        QTest::newRow("SI with a leading blank")
            << Rows{{"UsaConsultaLike", " SI"}} << "UseLikeLookup" << QVariant(false);
        QTest::newRow("stock SI") << Rows{{"MostrarStockenConsultas", "Si"}} << "ShowStockInLookups"
                                  << QVariant(true);
        QTest::newRow("proforma") << Rows{{"UsaFacturaProforma", "SI"}} << "UseProformaInvoice"
                                  << QVariant(true);
        QTest::newRow("currencies") << Rows{{"UsaMultilesMonedas", "SI"}} << "UseMultipleCurrencies"
                                    << QVariant(true);
        QTest::newRow("like key") << Rows{{"EXIGECLAVECONSULTALIKEARTICULOS", "SI"}}
                                  << "ArticleLikeLookupRequiresKey" << QVariant(true);
        QTest::newRow("title trimmed")
            << Rows{{"TituloClientes", "  Clientes  "}} << "CustomersTitle" << QVariant("Clientes");
        QTest::newRow("suppliers title")
            << Rows{{"TituloProveedores", "Prov"}} << "SuppliersTitle" << QVariant("Prov");
        // DecimalPlaces is stored untrimmed, while the titles and the unit are trimmed.
        QTest::newRow("decimals untouched")
            << Rows{{"CantidadDecimales", " 2 "}} << "DecimalPlaces" << QVariant(" 2 ");
        QTest::newRow("unit trimmed")
            << Rows{{"UNIDADDEMEDIDA_KG", " KG "}} << "UnitOfMeasureKG" << QVariant("KG");
        // TaskDocumentFile is the folder followed directly by CVDOCTareas.cvn.
        QTest::newRow("task file") << Rows{} << "TaskDocumentFile" << QVariant("/carpeta/CVDOCTareas.cvn");
        QTest::newRow("settings loaded") << Rows{} << "SettingsLoaded" << QVariant(true);
        QTest::newRow("table chosen") << Rows{} << "ConfigTable" << QVariant("ta_configuracion");
    }

    void settings() {
        QFETCH(Rows, rows);
        QFETCH(QString, setting);
        QFETCH(QVariant, expected);
        openWith(rows);
        LoadSettings(QStringLiteral("/carpeta/"));
        const ModGlobal& g = modGlobal();
        // Maps every checked field by name so one data-driven test can compare any of them. The
        // contains check catches a row naming a field missing from this map.
        const QHash<QString, QVariant> actual{
            {"BackgroundColour", g.BackgroundColour},
            {"TextColour", g.TextColour},
            {"WorkOrderModule", g.WorkOrderModule},
            {"DecimalPlaces", g.DecimalPlaces},
            {"CustomersTitle", g.CustomersTitle},
            {"SuppliersTitle", g.SuppliersTitle},
            {"UseLikeLookup", g.UseLikeLookup},
            {"ShowStockInLookups", g.ShowStockInLookups},
            {"UseProformaInvoice", g.UseProformaInvoice},
            {"UseMultipleCurrencies", g.UseMultipleCurrencies},
            {"ArticleLikeLookupRequiresKey", g.ArticleLikeLookupRequiresKey},
            {"UnitOfMeasureKG", g.UnitOfMeasureKG},
            {"TaskDocumentFile", g.TaskDocumentFile},
            {"SettingsLoaded", g.SettingsLoaded},
            {"ConfigTable", g.ConfigTable},
        };
        QVERIFY(actual.contains(setting));
        QCOMPARE(actual.value(setting), expected);
    }

    // With no CLAVE in ta_configuracion the loader picks ta_configuracion2 and then reads nothing.
    // The colours keep their presets, no task path is built and SettingsLoaded stays false.
    void tableWithoutClaveReadsNothing() {
        openWith({{"CFondo", "255"}}, false);
        LoadSettings(QStringLiteral("/carpeta/"));
        const ModGlobal& g = modGlobal();
        QCOMPARE(g.ConfigTable, QStringLiteral("ta_configuracion2"));
        QCOMPARE(g.BackgroundColour, 16777215);
        QCOMPARE(g.TextColour, 0);
        QVERIFY(g.TaskDocumentFile.isEmpty());
        QVERIFY(!g.SettingsLoaded);
    }

    void folderWithoutSeparatorIsGluedOn() {
        openWith({});
        // No separator is added, so a folder without a trailing slash is joined straight onto the
        // file name.
        LoadSettings(QStringLiteral("/carpeta"));
        QCOMPARE(modGlobal().TaskDocumentFile, QStringLiteral("/carpetaCVDOCTareas.cvn"));
    }

    void colourOverflowEndsTheLoaderKeepingWhatWasRead() {
        // 99999999999 does not fit an int, so the CFondo conversion throws Overflow. UseLikeLookup
        // and SettingsLoaded are already set by then. Both colours keep their presets, and
        // WorkOrderModule stays false instead of the true it gets when loading completes.
        openWith({{"UsaConsultaLike", "SI"}, {"CFondo", "99999999999"}, {"CLetra", "255"}});
        try {
            LoadSettings(QStringLiteral("/carpeta/"));
            QFAIL("an overflowing colour must end the loader");
        } catch (const ServiceError& e) {
            QCOMPARE(e.number(), int(ServiceError::Overflow));
        }
        const ModGlobal& g = modGlobal();
        QVERIFY(g.UseLikeLookup);
        QVERIFY(g.SettingsLoaded);
        QCOMPARE(g.BackgroundColour, 16777215);
        QCOMPARE(g.TextColour, 0);
        QVERIFY(!g.WorkOrderModule); // never reached
    }
};

OC_TEST_MAIN(TestLoadSettings)
#include "tst_loadsettings.moc"
