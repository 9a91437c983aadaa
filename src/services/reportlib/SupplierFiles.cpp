#include "SupplierFiles.h"

#include "OutputFile.h"
#include "PageCanvas.h"
#include "PdfCanvas.h"
#include "ReportErrors.h"
#include "ReportRenderer.h"
#include "TextPainter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>

#include <optional>

namespace oc::report {

namespace {

// Room for the folder's path within the limits of other systems, and well inside the 255 bytes a
// name may have here.
constexpr qsizetype MaxNameBytes = 150;

QString safePart(const QString& text) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.normalized(QString::NormalizationForm_C)) {
        const QChar::Category category = c.category();
        if (c.isSpace())
            out += u' ';
        else if (category == QChar::Other_Control || category == QChar::Other_Format || refused.contains(c))
            out += u'_';
        else
            out += c;
    }
    return out.simplified();
}

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// The rows of the query ordered by supplier, handed to the renderer one supplier at a time: next()
// ends at the first row of the next supplier, which waits for startSupplier().
class SupplierRows : public RowSource {
public:
    SupplierRows(QSqlQuery& query, const PreparedReport& report, int codeIndex, int nameIndex)
        : m_query(query), m_report(report), m_codeIndex(codeIndex), m_nameIndex(nameIndex) {}

    // Moves on to the next supplier; false when the rows have ended.
    bool startSupplier() {
        if (!m_pending && !fetch())
            return false;
        m_code = m_row.value(m_codeIndex);
        m_name = m_nameIndex >= 0 ? m_row.value(m_nameIndex).toString() : QString();
        m_inSupplier = true;
        m_rows = 0;
        return true;
    }
    QString code() const { return m_code.toString(); }
    const QVariant& codeValue() const { return m_code; }
    QString name() const { return m_name; }
    qint64 rows() const { return m_rows; }

    bool next(QVariantList& values) override {
        if (!m_inSupplier)
            return false;
        if (!m_pending && !fetch()) {
            m_inSupplier = false;
            return false;
        }
        if (!sameValue(m_row.value(m_codeIndex), m_code)) {
            m_inSupplier = false;
            return false;
        }
        std::swap(values, m_row);
        m_pending = false;
        ++m_rows;
        return true;
    }

private:
    bool fetch() {
        if (!m_query.next()) {
            requireAllRowsRead(m_query, m_report);
            return false;
        }
        if (m_columns < 0)
            m_columns = m_query.record().count();
        m_row.resize(m_columns);
        for (int i = 0; i < m_columns; ++i)
            m_row[i] = m_query.value(i);
        m_pending = true;
        return true;
    }

    QSqlQuery& m_query;
    const PreparedReport& m_report;
    int m_codeIndex;
    int m_nameIndex;
    int m_columns = -1;
    QVariantList m_row; // the row read ahead
    bool m_pending = false;
    bool m_inSupplier = false;
    QVariant m_code;
    QString m_name;
    qint64 m_rows = 0;
};

[[noreturn]] void fail(const QString& text) {
    throw ServiceError(ServiceError::PathFileAccess, text, errorSource());
}

// A name no other file of this run has, in any letter case (some file systems ignore it).
QString unusedName(const QString& fileName, QSet<QString>& taken) {
    const QString stem = fileName.chopped(4);
    QString name = fileName;
    for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
        name = QStringLiteral("%1 (%2).pdf").arg(stem).arg(n);
    taken.insert(name.toCaseFolded());
    return name;
}

} // namespace

QString supplierFileName(const QString& code, const QString& name) {
    // A leading dot hides a file; a trailing dot or blank is dropped by other systems.
    auto trimEnds = [](QString& t) {
        while (!t.isEmpty() && (t.front() == u'.' || t.front() == u' '))
            t.remove(0, 1);
        while (!t.isEmpty() && (t.back() == u'.' || t.back() == u' '))
            t.chop(1);
    };
    QString base = safePart(code);
    trimEnds(base);
    if (base.isEmpty())
        base = QStringLiteral("sin-codigo");
    const QString n = safePart(name);
    if (!n.isEmpty())
        base += u'_' + n;
    while (base.toUtf8().size() > MaxNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    trimEnds(base);
    return base + QStringLiteral(".pdf");
}

QList<SupplierFile> writePdfPerSupplier(const PreparedReport& report, const QString& folder,
                                        const std::atomic<bool>* cancel,
                                        const std::function<void(const SupplierFile&)>& onFile) {
    const ReportDefinition& def = report.definition;
    if (!def.supplier || report.supplierRowSql.isEmpty())
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("El informe «%1» no indica a qué proveedor pertenece cada fila: no "
                                          "se puede escribir un archivo por proveedor.")
                               .arg(def.title),
                           errorSource());
    const QString shownFolder = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        fail(QStringLiteral("No se pueden escribir los archivos por proveedor en %1: no es una carpeta.")
                 .arg(shownFolder));

    ReportConnection connection(report);
    connection.beginSnapshot();
    QSqlQuery query(connection.database());
    execReportQuery(query, report.supplierRowSql, report.supplierRowBinds, report);
    SupplierRows rows(query, report, report.resultColumn(def.supplier->code),
                      def.supplier->name.isEmpty() ? -1 : report.resultColumn(def.supplier->name));
    if (!rows.startSupplier())
        throw noDataError();
    // Made only now: a selection without rows leaves nothing behind.
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("No se pudo crear la carpeta %1.").arg(shownFolder));

    // A supplier's pages wait here until its last one tells how many there are.
    QTemporaryFile recording(QDir::tempPath() + QStringLiteral("/reporte-oc-paginas-XXXXXX"));
    if (!recording.open())
        fail(QStringLiteral("No se pudo crear el archivo temporal de las páginas del informe."));
    // A report with a summary by supplier ends each file with that supplier's summary. The summary's
    // statements run while the rows of the next suppliers are still being read, and a server
    // connection reads one statement to its end before it runs another: they get a connection of
    // their own. A summary grouped by something else stays the whole selection's.
    const bool summaryBySupplier =
        def.summary.present && def.summary.key.compare(def.supplier->code, Qt::CaseInsensitive) == 0;
    std::optional<ReportConnection> summaryConnection;
    if (def.summary.present) {
        summaryConnection.emplace(report);
        summaryConnection->beginSnapshot();
    }
    PreparedReport supplierReport = report;
    const QDateTime printedAt = QDateTime::currentDateTime();
    const QSizeF pageSize = ReportRenderer::pageLayout(def).fullRect(QPageLayout::Point).size();
    TextPainter text;
    QSet<QString> taken;
    QList<SupplierFile> written;
    try {
        do {
            recording.resize(0);
            recording.seek(0);
            QList<qint64> offsets;
            int pages = 0;
            {
                PageRecorder recorder(recording);
                if (summaryBySupplier)
                    restrictSummary(supplierReport, rows.codeValue());
                ReportRenderer renderer(
                    supplierReport, summaryConnection ? summaryConnection->database() : connection.database(),
                    printedAt);
                pages = renderer.drawPages(
                    rows, recorder, QString(pageCountMarker()),
                    [&](int) { offsets << recorder.pageOffset(); }, cancel);
            }
            if (cancel && cancel->load())
                return written;
            if (!recording.flush())
                fail(QStringLiteral("No se pudo escribir el archivo temporal de las páginas del informe."));

            SupplierFile out;
            out.code = rows.code();
            out.name = rows.name();
            out.pages = pages;
            out.rows = rows.rows();
            out.path = QDir(folder).absoluteFilePath(unusedName(supplierFileName(out.code, out.name), taken));
            OutputFile file(out.path);
            file.create();
            PdfCanvas pdf(file, pageSize, text);
            pdf.setTitle(out.name.isEmpty() ? def.title : QStringLiteral("%1 - %2").arg(def.title, out.name));
            pdf.setCreator(QStringLiteral("Ordenes de Compra"));
            const QString pageCount = QString::number(pages);
            for (int i = 0; i < offsets.size(); ++i) {
                pdf.beginPage(i);
                replayPage(recording, offsets[i], pdf, pageCount);
                pdf.endPage(i);
            }
            const bool finished = pdf.finish();
            file.throwIfFailed();
            if (!finished)
                fail(QStringLiteral("No se pudo escribir el archivo %1: no se pudo terminar el PDF.")
                         .arg(out.path));
            file.commitReplacing();
            written << out;
            if (onFile)
                onFile(out);
        } while (rows.startSupplier());
    } catch (const ServiceError& e) {
        if (written.isEmpty() || isNoDataError(e))
            throw;
        // The files finished before stay, whole: the user is told they are there.
        throw ServiceError(e.number(),
                           e.description() +
                               (written.size() == 1
                                    ? QStringLiteral(" Antes del error se escribió 1 archivo en %1.")
                                    : QStringLiteral(" Antes del error se escribieron %2 archivos en %1."))
                                   .arg(shownFolder)
                                   .arg(written.size()),
                           e.source());
    }
    return written;
}

} // namespace oc::report
