// The lookup catalogue is a file in the program folder that anyone may have edited or truncated:
// any content must be read or refused with a ServiceError, and an entry handed out must be one that
// can go into SQL.

#include "FuzzSupport.h"

#include "LookupService.h"
#include "ServiceError.h"
#include "TextRules.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir* folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ocfuzz::setUp();
    folder = new QTemporaryDir();
    if (!folder->isValid())
        ocfuzz::fail("temporary folder", folder->errorString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = folder->filePath(QStringLiteral("consultas.cvn"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ocfuzz::fail("write the catalogue", file.errorString());
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The one the form opens, one more, and one whose name differs only in letter case.
    for (const QString& table : {QStringLiteral("VT_PROVEEDORES"), QStringLiteral("V_MA_ARTICULOS"),
                                 QStringLiteral("vt_clientes")}) {
        try {
            const oc::LookupCatalogueEntry entry = oc::readCatalogueEntry(path, table);
            OC_FUZZ_CHECK(entry.tableName.compare(table, Qt::CaseInsensitive) == 0, entry.tableName);
            OC_FUZZ_CHECK(oc::isPlainIdentifier(entry.tableName), entry.tableName);
            OC_FUZZ_CHECK(!entry.columns.isEmpty(), table);
            for (const QString& column : entry.columns)
                OC_FUZZ_CHECK(oc::isPlainIdentifier(column), column);
            OC_FUZZ_CHECK(entry.caption == entry.caption.trimmed(), entry.caption);
        } catch (const oc::ServiceError& e) {
            OC_FUZZ_CHECK(!e.description().isEmpty(), table);
        }
    }
    return 0;
}
