/*
 * Writes the program's fixed lookup list into the catalogue file as fixed-width records of 1202
 * bytes each: caption, table and column list padded to 100, 100 and 500 bytes, an empty 500-byte
 * field, then CR LF. Each record's position comes from the file's current size, so the records
 * follow whatever the file already holds. Any failure to open, seek, write or flush throws a path
 * and file access error naming the file.
 */
#include "Services.h"
#include "Settings.h"
#include "TextRules.h"

#include <QFile>

namespace oc {

namespace {

// One lookup: its caption, the table or view it reads, and the searched columns between bars.
struct CatalogueEntry {
    const char* caption;
    const char* table;
    const char* columns;
};

// The program's own lookups, in file order.
constexpr CatalogueEntry Catalogue[] = {
    {"ARTICULOS", "V_MA_ARTICULOS", "|DESCRIPCION|IDARTICULO|"},
    {"CLIENTES", "VT_CLIENTES", "|RAZON_SOCIAL|CODIGO|CONTACTO|"},
    {"PROVEEDORES", "VT_PROVEEDORES", "|RAZON_SOCIAL|CODIGO|"},
    {"CONTACTOS", "MA_CONTACTOS", "|Nombre_y_Apellido|Domicilio|Localidad|Telefono|"},
    {"VENDEDORES", "V_TA_VENDEDORES", "|NOMBRE|IDVENDEDOR|"},
    {"TECNICOS", "V_TA_TECNICOS", "|NOMBRE|IDTECNICO|"},
    {"MANTENIMIENTOS", "V_MA_MANTENIMIENTOS", "|DESCRIPCION|CODIGO|"},
};

// 100 + 100 + 500 + 500 + 2 bytes, the sum of the fields written below.
constexpr qint64 RecordLength = 1202;

// A fixed-width text field: cut at the width, padded with blanks.
QByteArray fixed(const QString& text, int width) {
    // Characters outside Latin-1 become '?' before the cut; text longer than the width is cut, so
    // padding is never negative.
    QByteArray bytes = text.toLatin1().left(width);
    bytes.append(QByteArray(width - bytes.size(), ' '));
    return bytes;
}

[[noreturn]] void fileError(const QFile& file) {
    throw ServiceError(
        ServiceError::PathFileAccess,
        QStringLiteral("No se puede escribir el archivo %1: %2").arg(file.fileName(), file.errorString()),
        QStringLiteral("WriteLookupCatalogue"));
}

} // namespace

void WriteLookupCatalogue() {
    QFile file(Services::lookupService().CatalogueFile());
    if (!file.open(QIODevice::ReadWrite))
        fileError(file);
    for (const CatalogueEntry& e : Catalogue) {
        QByteArray record;
        record += fixed(trimBlanks(QString::fromLatin1(e.caption)), 100);
        record += fixed(QString::fromLatin1(e.table), 100);
        record += fixed(trimBlanks(QString::fromLatin1(e.columns)), 500);
        record += fixed(QString(), 500);
        record += "\r\n";
        // Random access: the record number is length / 1202 + 1, so each record lands after the last.
        const qint64 recordNumber = file.size() / RecordLength + 1;
        if (!file.seek((recordNumber - 1) * RecordLength) || file.write(record) != record.size())
            fileError(file);
    }
    // Flushing before close lets a failed write of the buffered bytes raise the same error rather
    // than go unnoticed.
    if (!file.flush())
        fileError(file);
    file.close();
}

} // namespace oc
