/*
 * Opens a lookup dialog for one catalogue entry and reads that entry from the catalogue file.
 * ShowLookup clears the previous result, finds the entry with readCatalogueEntry, and passes it,
 * with the return column and start value, to the dialog callback set through setDialog. The value
 * the dialog returns becomes Result. readCatalogueEntry walks the file as fixed-length text
 * records, checking each one until the wanted table turns up.
 */
#include "LookupService.h"

#include "DataSession.h"
#include "ServiceError.h"
#include "TextRules.h"

#include <QFile>

namespace oc {

// Result and the cancelled flag are reset before anything can throw, so a missing dialog or a bad
// catalogue leaves Result empty and lastLookupCancelled true. The collection and both extra
// strings are not read.
void LookupServiceImpl::ShowLookup(const QString& table, const QVariant&, QString&, QString&) {
    m_result = QVariant();
    m_cancelled = true;
    if (!m_dialog)
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("No hay ventana para mostrar la consulta"),
                           QStringLiteral("LookupService.ShowLookup"));
    const LookupCatalogueEntry entry = readCatalogueEntry(m_catalogueFile, table);
    const std::optional<QVariant> chosen = m_dialog(entry, m_returnField, m_startValue);
    if (chosen) {
        m_result = *chosen;
        m_cancelled = false;
    }
}

namespace {

// Each record holds the caption in bytes 0-99, the table name in 100-199 and the column list in
// 200-699; the rest is not read, up to the closing CR LF.
constexpr int RecordLength = 1202;

[[noreturn]] void refuse(const QString& file, const QString& why) {
    throw ServiceError(ServiceError::BadFileName,
                       QStringLiteral("El archivo de consultas %1 no se puede leer: %2").arg(file, why),
                       QStringLiteral("LookupService"));
}

QString field(const QByteArray& record, int offset, int width) {
    return QString::fromLatin1(record.mid(offset, width)).trimmed();
}

} // namespace

LookupCatalogueEntry readCatalogueEntry(const QString& catalogueFile, const QString& table) {
    QFile file(catalogueFile);
    if (!file.open(QIODevice::ReadOnly))
        refuse(catalogueFile, file.errorString());
    // This is checked before any record is read, so a truncated file is refused as a whole; an
    // empty file passes and ends in the not-found error below.
    if (file.size() % RecordLength != 0)
        refuse(
            catalogueFile,
            QStringLiteral("su tamaño (%1 bytes) no es múltiplo de %2").arg(file.size()).arg(RecordLength));

    for (int n = 1; !file.atEnd(); ++n) {
        const QByteArray record = file.read(RecordLength);
        if (record.size() != RecordLength)
            refuse(catalogueFile, QStringLiteral("el registro %1 está incompleto").arg(n));
        if (!record.endsWith("\r\n"))
            refuse(catalogueFile, QStringLiteral("el registro %1 no termina en fin de línea").arg(n));
        // Fields are ASCII text padded with blanks: anything else means the file is not a catalogue.
        for (int i = 0; i < RecordLength - 2; ++i) {
            const unsigned char c = uchar(record[i]);
            if (c < 0x20 || c > 0x7e)
                refuse(catalogueFile, QStringLiteral("el registro %1 tiene caracteres no válidos").arg(n));
        }
        // The first matching record wins; records after it are neither read nor checked.
        const QString tableName = field(record, 100, 100);
        if (tableName.compare(table.trimmed(), Qt::CaseInsensitive) != 0)
            continue;

        LookupCatalogueEntry entry;
        entry.caption = field(record, 0, 100);
        entry.tableName = tableName;
        const QString columns = field(record, 200, 500);
        if (!columns.startsWith(QLatin1Char('|')) || !columns.endsWith(QLatin1Char('|')) ||
            columns.size() < 3)
            refuse(catalogueFile, QStringLiteral("la lista de columnas de %1 no es válida").arg(tableName));
        // For example "|codigo|nombre|" loses its outer bars and splits into codigo and nombre.
        entry.columns = columns.mid(1, columns.size() - 2).split(QLatin1Char('|'));
        if (!isPlainIdentifier(entry.tableName))
            refuse(catalogueFile,
                   QStringLiteral("el nombre %1 no es un nombre de tabla válido").arg(entry.tableName));
        for (const QString& c : entry.columns)
            if (!isPlainIdentifier(c))
                refuse(catalogueFile,
                       QStringLiteral("la columna '%1' de %2 no es un nombre válido").arg(c, tableName));
        return entry;
    }
    throw ServiceError(
        ServiceError::InvalidArgument,
        QStringLiteral("La consulta %1 no está en el archivo de consultas %2").arg(table, catalogueFile),
        QStringLiteral("LookupService"));
}

} // namespace oc
