#include "FormFields.h"

#include "TextRules.h"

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

QList<RangeFieldText> rangeFieldTexts(const QList<QString>& texts) {
    QList<RangeFieldText> fields;
    for (const RangeFieldDefinition& f : rangeFieldDefinitions())
        fields.append({QString::fromUtf8(f.fieldName), texts.value(f.index).left(f.maxLength)});
    return fields;
}

} // namespace oc
