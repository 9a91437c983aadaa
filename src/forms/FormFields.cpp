/*
 * Holds the report form's six range fields and five report-type options as tables built once, on
 * first call, and returned by reference. It looks up an option by its tag and makes plain objects
 * that stand in for the range fields' text boxes, one per table entry.
 */
#include "FormFields.h"

#include "TextRules.h"

#include <QVariant>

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

// Only the argument is trimmed before the comparison. The first option whose tag matches wins, so
// " rp_oc_det " gives 3.
int reportOptionIndexOfTag(const QString& tag) {
    for (const ReportOptionDefinition& o : reportOptionDefinitions())
        if (sameText(trimBlanks(tag), QString::fromUtf8(o.tag)))
            return o.index;
    return -1;
}

std::vector<std::unique_ptr<QObject>> makeRangeFieldObjects(const QList<QString>& texts) {
    std::vector<std::unique_ptr<QObject>> members;
    for (const RangeFieldDefinition& f : rangeFieldDefinitions()) {
        auto member = std::make_unique<QObject>();
        // The name carries the field's index, for example "txtfields(3)", the same name the form
        // gives its text box.
        member->setObjectName(QStringLiteral("txtfields(%1)").arg(f.index));
        member->setProperty("Index", f.index);
        member->setProperty("DataField", QString::fromUtf8(f.fieldName));
        member->setProperty("Tag", QString::fromUtf8(f.tag));
        // A missing entry in `texts` gives an empty text. A longer text keeps only its first
        // maxLength characters: "01/02/2024xx" becomes "01/02/2024".
        member->setProperty("text", texts.value(f.index).left(f.maxLength));
        members.push_back(std::move(member));
    }
    return members;
}

} // namespace oc
