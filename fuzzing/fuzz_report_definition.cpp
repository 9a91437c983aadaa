// Report files are JSON texts that an administrator may edit: any content must load or be refused
// with a ServiceError, and a definition that loads must hold only what the engine relies on.

#include "FuzzSupport.h"

#include "ReportDefinition.h"
#include "ServiceError.h"
#include "TextRules.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ocfuzz::setUp();
    return 0;
}

namespace {

// Formulas are checked when the file is read, so the engine never meets one it cannot parse later.
void checkFormula(const QString& text, const char* where) {
    try {
        oc::formula::parse(text);
    } catch (const oc::formula::FormulaError& e) {
        ocfuzz::fail(where, text + QStringLiteral(" -> ") + e.message);
    }
}

// Names that go into SQL text.
void checkName(const QString& name, const char* where) {
    OC_FUZZ_CHECK(oc::isPlainIdentifier(name), QString::fromLatin1(where) + QStringLiteral(": ") + name);
}

void checkColumns(const QList<oc::report::Column>& columns) {
    for (const oc::report::Column& c : columns) {
        checkName(c.field, "column");
        for (const QString& part : c.ratioOf)
            checkName(part, "ratioOf");
        OC_FUZZ_CHECK(c.width > 0, c.field);
        OC_FUZZ_CHECK(c.decimals >= 0 && c.decimals <= 4, c.field);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    oc::report::ReportDefinition def;
    try {
        def = oc::report::parseReportDefinition(content, QStringLiteral("fuzz.rpt"));
    } catch (const oc::ServiceError& e) {
        OC_FUZZ_CHECK(e.description().contains(QStringLiteral("fuzz.rpt")), e.description());
        return 0;
    }
    OC_FUZZ_CHECK(!def.title.trimmed().isEmpty(), QStringLiteral("title"));
    OC_FUZZ_CHECK(!def.query.sqlite.trimmed().isEmpty(), QStringLiteral("query"));
    OC_FUZZ_CHECK(!def.columns.isEmpty(), QStringLiteral("columns"));
    checkColumns(def.columns);
    checkColumns(def.excelColumns);
    checkFormula(def.filter, "filter");
    for (const oc::report::Group& g : def.groups) {
        checkName(g.key, "group key");
        checkFormula(g.when, "group when");
        for (const oc::report::SortKey& s : g.orderBy)
            checkName(s.field, "group orderBy");
        for (const QString& s : g.sums)
            OC_FUZZ_CHECK(def.column(s) != nullptr, s);
    }
    for (const oc::report::SortKey& s : def.sort)
        checkName(s.field, "sort");
    for (const QString& s : def.totals.sums)
        OC_FUZZ_CHECK(def.column(s) != nullptr, s);
    if (def.highlight)
        checkFormula(def.highlight->when, "highlight");
    for (const oc::report::ComputedField& f : def.fields) {
        checkName(f.table, "field table");
        checkName(f.column, "field column");
    }
    for (const auto& [name, value] : def.formulas)
        checkName(name, "formula name");
    return 0;
}
