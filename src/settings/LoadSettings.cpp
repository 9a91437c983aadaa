#include "ModGlobal.h"
#include "Services.h"
#include "Settings.h"
#include "TextRules.h"

namespace oc {

namespace {
// The suite's Boolean settings hold "SI"; the value is compared whole, untrimmed.
bool isSi(const QString& value) {
    return sameText(value, QStringLiteral("SI"));
}
} // namespace

void LoadSettings(const QString& programFolder) {
    ModGlobal& g = modGlobal();
    Utilities& u = Services::utilities();

    // Installations without the lower-case table keep their settings in the second table, which this
    // program only uses for configuration values: no setting is read from it.
    if (!Services::dataSession().ColumnExists(QStringLiteral("ta_configuracion"), QStringLiteral("clave"))) {
        g.ConfigTable = QStringLiteral("ta_configuracion2");
        return;
    }
    g.ConfigTable = QStringLiteral("ta_configuracion");

    g.ShowStockInLookups = isSi(u.ValueAsText(Cfg(QStringLiteral("MostrarStockenConsultas"))).toString());
    g.CustomersTitle = trimBlanks(Cfg(QStringLiteral("TituloClientes")));
    g.SuppliersTitle = trimBlanks(Cfg(QStringLiteral("TituloProveedores")));
    g.TaskDocumentFile = programFolder + QStringLiteral("CVDOCTareas.cvn");
    g.ArticleLikeLookupRequiresKey = isSi(Cfg(QStringLiteral("EXIGECLAVECONSULTALIKEARTICULOS")));
    g.UseLikeLookup = isSi(Cfg(QStringLiteral("UsaConsultaLike")));
    g.DecimalPlaces = Cfg(QStringLiteral("CantidadDecimales"));
    g.UseMultipleCurrencies = isSi(Cfg(QStringLiteral("UsaMultilesMonedas")));
    g.UseProformaInvoice = isSi(Cfg(QStringLiteral("UsaFacturaProforma")));
    g.UnitOfMeasureM3 = trimBlanks(Cfg(QStringLiteral("UNIDADDEMEDIDA_M3")));
    g.UnitOfMeasureBL = trimBlanks(Cfg(QStringLiteral("UNIDADDEMEDIDA_BL")));
    g.UnitOfMeasureKG = trimBlanks(Cfg(QStringLiteral("UNIDADDEMEDIDA_KG")));
    g.SettingsLoaded = true;
    // Colours: currency rounded half to even into 32 bits; an overflow ends the loader here.
    g.BackgroundColour = u.ToNumber(Cfg(QStringLiteral("CFondo"))).toInt32();
    g.TextColour = u.ToNumber(Cfg(QStringLiteral("CLetra"))).toInt32();
    // An unset background would paint the form black; the suite's default is cyan.
    if (g.BackgroundColour == 0)
        g.BackgroundColour = 16776960;
    g.WorkOrderModule =
        !sameText(trimBlanks(Cfg(QStringLiteral("ModuloOrdenDeTrabajo"))), QStringLiteral("NO"));
}

} // namespace oc
