#include "FormFields.h"

#include "TextRules.h"

#include <utility>

namespace oc {

const QList<RangeFieldDefinition>& rangeFieldDefinitions() {
    // The supplier frame has its indices reversed on purpose: the form finds its boxes by field name.
    static const QList<RangeFieldDefinition> fields = {
        {0, "Fecha_Desde", "FECHA", 10},
        {1, "Fecha_Hasta", "FECHA", 10},
        {2, "Proveedor_Hasta", "VT_PROVEEDORES", 15},
        {3, "Proveedor_Desde", "VT_PROVEEDORES", 15},
        {4, "Articulo_Desde", "V_MA_ARTICULOS", 15},
        {5, "Articulo_Hasta", "V_MA_ARTICULOS", 15},
    };
    return fields;
}

const QList<ReportOptionDefinition>& reportOptionDefinitions() {
    static const QList<ReportOptionDefinition> options = {
        {0, "Ordenes de Compra", "RP_OC"},
        {1, "Reporte de DMR's", "RP_OC_DMR"},
        {2, "Facturas CORE pendientes de Recibir Nota de Crédito.", "RP_OC_FCCore"},
        {3, "Ordenes de Compra (Detallado)", "RP_OC_Det"},
        {4, "Estado de Cumplimiento de OC", "RP_OC_Cumplimiento"},
    };
    return options;
}

int reportOptionIndexOfTag(const QString& tag) {
    for (const ReportOptionDefinition& o : reportOptionDefinitions())
        if (sameText(trimBlanks(tag), QString::fromUtf8(o.tag)))
            return o.index;
    return -1;
}

QString rangeFieldAtFault(const QString& rejection) {
    // Every range message ends with the report field it refused: "... , Campo : {TABLE.COLUMN}".
    const qsizetype open = rejection.lastIndexOf(QLatin1Char('{'));
    const qsizetype dot = rejection.indexOf(QLatin1Char('.'), open);
    const qsizetype close = rejection.indexOf(QLatin1Char('}'), dot);
    if (open < 0 || dot < 0 || close < 0)
        return {};
    const QString column = rejection.mid(dot + 1, close - dot - 1);
    // The report columns behind each pair of range fields.
    static const QList<std::pair<QString, QString>> pairs = {
        {QStringLiteral("Fecha"), QStringLiteral("Fecha")},
        {QStringLiteral("Proveedor"), QStringLiteral("Proveedor")},
        {QStringLiteral("IDARTICULO"), QStringLiteral("Articulo")},
    };
    for (const auto& [reportColumn, fields] : pairs) {
        if (!sameText(column, reportColumn))
            continue;
        // Only an invalid upper date is the upper field's fault; a reversed range is mended from
        // its lower end, the field the user fills first.
        const bool upper = rejection.startsWith(QStringLiteral("Fecha Hasta Incorrecta"));
        return fields + (upper ? QStringLiteral("_Hasta") : QStringLiteral("_Desde"));
    }
    return {};
}

QList<RangeFieldText> rangeFieldTexts(const QList<QString>& texts) {
    QList<RangeFieldText> fields;
    for (const RangeFieldDefinition& f : rangeFieldDefinitions())
        fields.append({QString::fromUtf8(f.fieldName), texts.value(f.index).left(f.maxLength)});
    return fields;
}

} // namespace oc
