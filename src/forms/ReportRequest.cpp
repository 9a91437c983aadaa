#include "ReportRequest.h"

#include "ModGlobal.h"
#include "ReportEngine.h"
#include "ReportFileResolution.h"
#include "Services.h"
#include "Settings.h"
#include "TextRules.h"

#include <QObject>
#include <QVariant>

namespace oc {

namespace {

// ADO data type numbers of the criteria this form builds.
constexpr qint16 DateType = 7;
constexpr qint16 FixedTextType = 129;

// The report names whose rows are purchase orders only: the voucher type range keeps them to "OC".
bool isPurchaseOrderReport(const QString& reportName) {
    const QString name = trimBlanks(reportName);
    return sameText(name, QStringLiteral("RP_OC")) || sameText(name, QStringLiteral("RP_OC_DET")) ||
           sameText(name, QStringLiteral("RP_OC_Cumplimiento"));
}

QString flagValue(int checkBoxValue) {
    return checkBoxValue == 1 ? QStringLiteral("-1") : QStringLiteral("0");
}

// The text of the txtfields member bound to the field name.
QString fieldText(const ReportFormInputs& inputs, const QString& fieldName) {
    const int index = Services::controlTools().IndexOfField(fieldName, inputs.txtfields);
    for (QObject* member : inputs.txtfields)
        if (member && member->property("Index").toInt() == index)
            return member->property("text").toString();
    throw ServiceError(ServiceError::InvalidArgument,
                       QStringLiteral("No hay ningún campo con el índice %1 (%2)").arg(index).arg(fieldName),
                       QStringLiteral("GenerateReport"));
}

// One company header assignment: the configuration value, trimmed, as a formula literal.
QString headerValue(const QString& key) {
    return formulaLiteralText(trimBlanks(Cfg(key)));
}

} // namespace

bool ReportRequest::rejected() const {
    return !isBlank(rejection);
}

QString formulaLiteralText(const QString& value) {
    QString text = value;
    return text.replace(QLatin1Char('\''), QStringLiteral("''"));
}

ReportRequest GenerateReport(const ReportFormInputs& inputs, QList<FilterCriterion>& FilterCriteria,
                             ReportEngine* engine, const QString& outputPath) {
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

    // Date and supplier ranges. Dates go to the builder as typed (it validates them); supplier
    // codes are trimmed so blanks typed around a code never reach the formula.
    FilterCriteria.clear();
    FilterCriteria.resize(2);
    FilterCriteria[0].FieldRef = QStringLiteral("{") + inputs.TableAlias + QStringLiteral(".Fecha}");
    FilterCriteria[0].FromText = fieldText(inputs, QStringLiteral("Fecha_Desde"));
    FilterCriteria[0].ToText = fieldText(inputs, QStringLiteral("Fecha_Hasta"));
    FilterCriteria[0].DataType = DateType;
    FilterCriteria[1].FieldRef = QStringLiteral("{") + inputs.TableAlias + QStringLiteral(".Proveedor}");
    FilterCriteria[1].FromText = trimBlanks(fieldText(inputs, QStringLiteral("Proveedor_Desde")));
    FilterCriteria[1].ToText = trimBlanks(fieldText(inputs, QStringLiteral("Proveedor_Hasta")));
    FilterCriteria[1].DataType = FixedTextType;

    if (isPurchaseOrderReport(reportName)) {
        FilterCriterion orderType;
        orderType.FieldRef = QStringLiteral("{") + inputs.TableAlias + QStringLiteral(".TC}");
        orderType.FromText = QStringLiteral("OC");
        orderType.ToText = QStringLiteral("OC");
        orderType.DataType = FixedTextType;
        FilterCriteria.append(orderType);
    }
    request.criteria = FilterCriteria;

    // Option formulas: the fulfilment report takes none, the CORE invoices no highlighting.
    QStringList optionFormulas{QString()};
    if (!selected(4))
        optionFormulas[0] = QStringLiteral("AgruparPorProveedor='") + flagValue(inputs.ChkAgrupaProveedor) +
                            QLatin1Char('\'');
    if (!selected(4) && !selected(2))
        optionFormulas << QStringLiteral("ResaltarGarantias='") + flagValue(inputs.ChkResaltaGarantias) +
                              QLatin1Char('\'');
    request.optionFormulas = optionFormulas;
    if (engine)
        engine->SetExtraFormulas(optionFormulas, 5);

    QString formula;
    QString message;
    BuildSelectionFormula(FilterCriteria, formula, message);
    if (!isBlank(message)) {
        request.rejection = message;
        Services::messages().showMessage(QStringLiteral("Aviso al operador!!!"), message,
                                         UserMessages::Icon::Critical);
        return request;
    }

    // The DMR report lists only lines that carry a DMR form number. The clause brings its own
    // leading blank, so after " AND " two blanks stand.
    if (selected(1))
        formula += (isBlank(formula) ? QString() : QStringLiteral(" AND ")) +
                   QStringLiteral(" TRIM({C_MV_CPTEINSUMOS.NROFORM_DMR}) <> ''");
    request.formula = formula;

    // The detailed fulfilment report shares the plain one's criteria: only its name differs.
    if (selected(4) && inputs.ChkCumplimientoDetallado == 1)
        reportName = QStringLiteral("RP_OC_Cumplimiento_Detallado");

    // The company header, read now so a change in the configuration shows in the next report.
    const QString name = headerValue(QStringLiteral("NOMBRE"));
    const QString locality = headerValue(QStringLiteral("Localidad "));
    const QString street = headerValue(QStringLiteral("Calle"));
    const QString number = headerValue(QStringLiteral("NUMERO"));
    const QString postalCode = headerValue(QStringLiteral("Cpostal"));
    const QString telephone = headerValue(QStringLiteral("Telefono"));
    request.headerFormulas = {
        QStringLiteral("Nombreempresa = '") + name + QLatin1Char('\''),
        QStringLiteral("Localidad = '") + locality + QLatin1Char('\''),
        QStringLiteral("Direccion = '") + street + QLatin1Char(' ') + number + QLatin1Char('\''),
        QStringLiteral("CodigoPostal = '") + postalCode + QLatin1Char('\''),
        QStringLiteral("Telefono = '") + telephone + QLatin1Char('\''),
    };

    ModGlobal& g = modGlobal();
    request.reportName = reportName;
    request.reportFile = NombreReporte(reportName, g.StationKey);
    request.connectionText = g.ReportConnectionString;

    if (engine) {
        const QStringList& h = request.headerFormulas;
        engine->PrepareReport(request.reportFile, QStringList{QString()}, request.formula,
                              request.connectionText, QVariant(h[0]), QVariant(h[1]), QVariant(h[2]),
                              QVariant(h[3]), QVariant(h[4]), QString(), QString(), QString());
        if (outputPath.isEmpty())
            engine->RunReport(20);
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
