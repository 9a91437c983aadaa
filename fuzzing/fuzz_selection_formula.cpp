// The selection formula is built from what users type into the range fields: any criteria must give
// either a message or a formula, and a formula over well-formed fields must be one the report engine
// can read.
// Input: criteria separated by 0x1E bytes; each holds, separated by 0x1F bytes, the lower bound, the
// upper bound, the field, the data type number, the no-trim flag and the logical operator.

#include "FuzzSupport.h"

#include "Formula.h"
#include "SelectionFormula.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ocfuzz::setUp();
    return 0;
}

namespace {

qint16 numberOr(const QByteArray& text, qint16 fallback) {
    bool ok = false;
    const qint16 v = QString::fromUtf8(text).toShort(&ok);
    return ok ? v : fallback;
}

// The data types that select a check or a rendering, so mutations reach all of them quickly.
qint16 dataType(const QByteArray& text) {
    static const qint16 known[] = {7, 20, 2, 5, 4, 6, 129, 200};
    return numberOr(text, known[text.size() % 8]);
}

bool isLoneField(const QString& fieldRef) {
    try {
        const oc::formula::NodePtr node = oc::formula::parse(fieldRef);
        return node && node->kind == oc::formula::Node::Kind::Field;
    } catch (const oc::formula::FormulaError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QList<oc::FilterCriterion> criteria;
    bool wellFormedFields = true;
    for (const QByteArray& record : ocfuzz::split(ocfuzz::view(data, size), '\x1e')) {
        const QList<QByteArray> f = ocfuzz::split(record, '\x1f');
        const auto at = [&](int i) { return i < f.size() ? f[i] : QByteArray(); };
        oc::FilterCriterion c;
        c.FromText = QString::fromUtf8(at(0));
        c.ToText = QString::fromUtf8(at(1));
        c.FieldRef = f.size() > 2 ? QString::fromUtf8(f[2]) : QStringLiteral("{C_MV_CPTE.Proveedor}");
        c.DataType = dataType(at(3));
        c.NoTrim = numberOr(at(4), 0);
        c.LogicalOperator = QString::fromUtf8(at(5));
        wellFormedFields = wellFormedFields && isLoneField(c.FieldRef);
        criteria << c;
    }

    const QString untouched = QStringLiteral("<untouched>");
    QString formula = untouched;
    QString message;
    oc::BuildSelectionFormula(criteria, formula, message);

    if (!message.isEmpty()) {
        OC_FUZZ_CHECK(formula == untouched, message);
        return 0;
    }
    OC_FUZZ_CHECK(formula != untouched, QStringLiteral("neither a formula nor a message"));
    if (!wellFormedFields)
        return 0;
    try {
        oc::formula::parse(formula);
    } catch (const oc::formula::FormulaError& e) {
        ocfuzz::fail("the engine cannot read the selection formula",
                     formula + QStringLiteral(" -> ") + e.message);
    }
    return 0;
}
