#include "ReportRequest.h"

#include "ModGlobal.h"
#include "ReportEngine.h"
#include "ReportFileResolution.h"
#include "Services.h"
#include "Settings.h"
#include "TextRules.h"

#include <QVariant>

#include <functional>

namespace oc {

namespace {

// ADO data type numbers of the criteria this form builds.
constexpr qint16 DateType = 7;
constexpr qint16 FixedTextType = 129;

// The suite calls the engine with fixed numbers the engine keeps or ignores: the option formula
// array is handed over with the size of the suite's array, and RunReport with the suite's run mode
// (the engine produces the report the same way whatever the mode).
constexpr qint32 ExtraFormulaSlots = 5;
constexpr qint32 SuiteRunMode = 20;

// Indexes of the report-type options whose choice changes the request.
constexpr int DmrOption = 1;
constexpr int CoreInvoicesOption = 2;
constexpr int FulfilmentOption = 4;

// The report names whose rows are purchase orders only: the voucher type range keeps them to "OC".
bool isPurchaseOrderReport(const QString& reportName) {
    const QString name = trimBlanks(reportName);
    return sameText(name, QStringLiteral("RP_OC")) || sameText(name, QStringLiteral("RP_OC_DET")) ||
           sameText(name, QStringLiteral("RP_OC_Cumplimiento"));
}

QString flagValue(int checkBoxValue) {
    return checkBoxValue == 1 ? QStringLiteral("-1") : QStringLiteral("0");
}

// The text of the range field bound to the field name (any letter case, as the suite's control
// tools find it).
QString fieldText(const ReportFormInputs& inputs, const QString& fieldName) {
    for (const RangeFieldText& field : inputs.txtfields)
        if (sameText(field.fieldName, fieldName))
            return field.text;
    throw ServiceError(ServiceError::InvalidArgument,
                       QStringLiteral("Ningún control está asociado al campo %1").arg(fieldName),
                       QStringLiteral("ControlTools.IndexOfField"));
}

FilterCriterion criterion(const ReportFormInputs& inputs, const QString& column, const QString& from,
                          const QString& to, qint16 type) {
    FilterCriterion c;
    c.FieldRef = QStringLiteral("{") + inputs.TableAlias + u'.' + column + u'}';
    c.FromText = from;
    c.ToText = to;
    c.DataType = type;
    return c;
}

// The article range, on the order lines' article: trimmed as the supplier codes are. It names the
// lines' table, not the form's table alias, as the lines hold the articles.
FilterCriterion articleCriterion(const ReportFormInputs& inputs) {
    FilterCriterion c;
    c.FieldRef = QStringLiteral("{C_MV_CPTEINSUMOS.IDARTICULO}");
    c.FromText = trimBlanks(fieldText(inputs, QStringLiteral("Articulo_Desde")));
    c.ToText = trimBlanks(fieldText(inputs, QStringLiteral("Articulo_Hasta")));
    c.DataType = FixedTextType;
    return c;
}

bool articleRangeGiven(const FilterCriterion& articles) {
    return !articles.FromText.isEmpty() || !articles.ToText.isEmpty();
}

// The date, supplier and article ranges, and for purchase-order reports the voucher type. Dates go
// to the builder as typed (it validates them); supplier codes are trimmed so blanks typed around a
// code never reach the formula. The article range is left out when both its fields are blank, and
// for a report without lines (`withLines` false), which states in its page header that the range
// does not apply to it.
QList<FilterCriterion> rangeCriteria(const ReportFormInputs& inputs, const QString& reportName,
                                     bool withLines) {
    QList<FilterCriterion> criteria{
        criterion(inputs, QStringLiteral("Fecha"), fieldText(inputs, QStringLiteral("Fecha_Desde")),
                  fieldText(inputs, QStringLiteral("Fecha_Hasta")), DateType),
        criterion(inputs, QStringLiteral("Proveedor"),
                  trimBlanks(fieldText(inputs, QStringLiteral("Proveedor_Desde"))),
                  trimBlanks(fieldText(inputs, QStringLiteral("Proveedor_Hasta"))), FixedTextType),
    };
    if (const FilterCriterion articles = articleCriterion(inputs); withLines && articleRangeGiven(articles))
        criteria << articles;
    if (isPurchaseOrderReport(reportName))
        criteria << criterion(inputs, QStringLiteral("TC"), QStringLiteral("OC"), QStringLiteral("OC"),
                              FixedTextType);
    return criteria;
}

// The article range in words, for the page header of a report it does not apply to.
QString articleRangeText(const FilterCriterion& articles) {
    if (articles.ToText.isEmpty())
        return QStringLiteral("desde ") + articles.FromText;
    if (articles.FromText.isEmpty())
        return QStringLiteral("hasta ") + articles.ToText;
    return articles.FromText + QStringLiteral(" a ") + articles.ToText;
}

// Option formulas: the fulfilment report takes none, the CORE invoices no highlighting but the
// article range they ignore, when one was given.
QStringList optionFormulas(const ReportFormInputs& inputs, const std::function<bool(int)>& selected) {
    QStringList formulas{QString()};
    if (!selected(FulfilmentOption))
        formulas[0] = QStringLiteral("AgruparPorProveedor='") + flagValue(inputs.ChkAgrupaProveedor) +
                      QLatin1Char('\'');
    if (!selected(FulfilmentOption) && !selected(CoreInvoicesOption))
        formulas << QStringLiteral("ResaltarGarantias='") + flagValue(inputs.ChkResaltaGarantias) +
                        QLatin1Char('\'');
    if (const FilterCriterion articles = articleCriterion(inputs);
        selected(CoreInvoicesOption) && articleRangeGiven(articles))
        formulas << QStringLiteral("RangoArticulos='") + doubledQuotes(articleRangeText(articles)) +
                        QLatin1Char('\'');
    return formulas;
}

// One company header assignment: the configuration value, trimmed, as a formula literal.
QString headerValue(const QString& key) {
    return doubledQuotes(trimBlanks(Cfg(key)));
}

// The company header, read now so a change in the configuration shows in the next report.
QStringList companyHeaderFormulas() {
    const QString name = headerValue(QStringLiteral("NOMBRE"));
    const QString locality = headerValue(QStringLiteral("Localidad "));
    const QString street = headerValue(QStringLiteral("Calle"));
    const QString number = headerValue(QStringLiteral("NUMERO"));
    const QString postalCode = headerValue(QStringLiteral("Cpostal"));
    const QString telephone = headerValue(QStringLiteral("Telefono"));
    return {
        QStringLiteral("Nombreempresa = '") + name + QLatin1Char('\''),
        QStringLiteral("Localidad = '") + locality + QLatin1Char('\''),
        QStringLiteral("Direccion = '") + street + QLatin1Char(' ') + number + QLatin1Char('\''),
        QStringLiteral("CodigoPostal = '") + postalCode + QLatin1Char('\''),
        QStringLiteral("Telefono = '") + telephone + QLatin1Char('\''),
    };
}

} // namespace

bool ReportRequest::rejected() const {
    return !isBlank(rejection);
}

ReportRequest assembleReportRequest(const ReportFormInputs& inputs, QList<FilterCriterion>& FilterCriteria) {
    ReportRequest request;
    const auto selected = [&](int index) {
        return index < inputs.options.size() && inputs.options[index].selected;
    };

    // The report name is the tag of the first selected option.
    QString reportName;
    for (const ReportOptionState& option : inputs.options) {
        if (option.selected) {
            reportName = option.tag;
            break;
        }
    }

    // The CORE invoices have no lines to select by: their article range is still checked, so a
    // reversed range is refused on every report alike, but selects nothing.
    const bool withLines = !selected(CoreInvoicesOption);
    FilterCriteria = rangeCriteria(inputs, reportName, withLines);
    request.criteria = FilterCriteria;
    request.optionFormulas = optionFormulas(inputs, selected);

    QString formula;
    QString message;
    BuildSelectionFormula(FilterCriteria, formula, message);
    if (isBlank(message) && !withLines) {
        QString unused;
        BuildSelectionFormula({articleCriterion(inputs)}, unused, message);
    }
    if (!isBlank(message)) {
        request.rejection = message;
        return request;
    }

    // The DMR report lists only lines that carry a DMR form number. The clause brings its own
    // leading blank, so after " AND " two blanks stand.
    if (selected(DmrOption))
        formula += (isBlank(formula) ? QString() : QStringLiteral(" AND ")) +
                   QStringLiteral(" TRIM({C_MV_CPTEINSUMOS.NROFORM_DMR}) <> ''");
    request.formula = formula;

    // The detailed fulfilment report shares the plain one's criteria: only its name differs.
    if (selected(FulfilmentOption) && inputs.ChkCumplimientoDetallado == 1)
        reportName = QStringLiteral("RP_OC_Cumplimiento_Detallado");
    request.reportName = reportName;
    return request;
}

ReportRequest GenerateReport(const ReportFormInputs& inputs, QList<FilterCriterion>& FilterCriteria,
                             ReportEngine* engine, const QString& outputPath,
                             const std::function<void(const QString& path)>& onSupplierFile) {
    ReportRequest request = assembleReportRequest(inputs, FilterCriteria);
    if (engine)
        engine->SetExtraFormulas(request.optionFormulas, ExtraFormulaSlots);
    if (request.rejected()) {
        Services::messages().showMessage(QStringLiteral("Aviso al operador!!!"), request.rejection,
                                         UserMessages::Icon::Critical);
        return request;
    }

    request.headerFormulas = companyHeaderFormulas();
    const ModGlobal& g = modGlobal();
    request.reportFile = NombreReporte(request.reportName, g.StationKey);
    request.connectionText = g.ReportConnectionString;

    if (engine) {
        const QStringList& h = request.headerFormulas;
        engine->PrepareReport(request.reportFile, QStringList{QString()}, request.formula,
                              request.connectionText, QVariant(h[0]), QVariant(h[1]), QVariant(h[2]),
                              QVariant(h[3]), QVariant(h[4]), QString(), QString(), QString());
        if (outputPath.isEmpty())
            engine->RunReport(SuiteRunMode);
        else if (onSupplierFile)
            engine->WriteReportPerSupplier(outputPath, onSupplierFile);
        else
            engine->WriteReport(outputPath);
    }
    return request;
}

QStringList explainReportRequest(const ReportRequest& request) {
    QStringList lines;
    lines << QStringLiteral("reporte: ") + request.reportName;
    lines << QStringLiteral("archivo: ") + request.reportFile;
    lines << QStringLiteral("formula: ") + request.formula;
    for (const QString& option : request.optionFormulas)
        lines << QStringLiteral("opcion: ") + option;
    for (const QString& header : request.headerFormulas)
        lines << QStringLiteral("encabezado: ") + header;
    lines << QStringLiteral("conexion: ") + maskPassword(request.connectionText);
    return lines;
}

} // namespace oc
