/*
 * Builds fixture databases, prepares and renders reports, and reads generated files back for the
 * report engine's tests. Schema SQL is split into single statements and run with the caller's rows
 * inside one BEGIN/COMMIT. render opens the report's connection and runs the counting pass before
 * the drawing pass onto a RecordingCanvas. The readers call pdftotext, pdfinfo and unzip and give
 * empty text or -1 when those fail.
 */
#include "ReportTestKit.h"

#include "ReportRenderer.h"
#include "Schema.h"
#include "TestSupport.h"
#include "ValueText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace reporttest {

using namespace oc::report;

namespace {
// Splits at each semicolon and keeps only trimmed pieces that are not blank, so a trailing
// semicolon or blank lines add no empty statement.
QStringList statementsOf(const std::string& sql) {
    QStringList out;
    for (const QString& s : QString::fromStdString(sql).split(u';'))
        if (!s.trimmed().isEmpty())
            out << s.trimmed();
    return out;
}
} // namespace

void createSchemaDatabase(const QString& path, const QStringList& rows) {
    // One transaction: a few hundred rows are written at once instead of one disk sync each.
    QStringList statements{QStringLiteral("BEGIN")};
    // Tables come first because the indexes and views that follow name them; the caller's rows go
    // after the views, still inside the transaction.
    statements << statementsOf(oc::db::createTablesSql(oc::db::Dialect::Sqlite));
    statements << statementsOf(oc::db::createIndexesSql(oc::db::Dialect::Sqlite));
    statements << statementsOf(oc::db::createViewsSql(oc::db::Dialect::Sqlite));
    statements << rows << QStringLiteral("COMMIT");
    octest::createSqliteDatabase(path, statements);
}

QString connectionFor(const QString& dbPath) {
    return QStringLiteral("DSN=%1; UID=demo; PWD=secreto").arg(dbPath);
}

// WriteOnly truncates an existing file of that name; a file that cannot be opened stops the whole
// run through qFatal instead of returning a path to nothing.
QString writeReportFile(const QString& dir, const QString& name, const QByteArray& json) {
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(json);
    return path;
}

QString shippedReport(const QString& relativePath) {
    return QDir(octest::sourceDir()).filePath(QStringLiteral("report-files/") + relativePath);
}

std::shared_ptr<PreparedReport> prepare(const QString& reportFile, const QString& selection,
                                        const QString& dbPath, const QStringList& assignments) {
    PrepareInput in;
    in.reportFile = reportFile;
    in.selectionFormula = selection;
    in.connectionText = connectionFor(dbPath);
    in.assignments = assignments;
    return prepareReport(in);
}

// The band is the vertical centre doubled and rounded: centres 10.2 and 10.24 both give 20 and
// share a line, while 10.3 gives 21. The stable sort keeps drawing order for equal band and left
// edge, and a page outside the recorded ones yields no lines.
QList<QList<RecordingCanvas::Text>> RecordingCanvas::lines(int page) const {
    QList<Text> texts = pages.value(page).texts;
    auto band = [](const Text& t) { return std::lround(t.box.center().y() * 2); };
    std::stable_sort(texts.begin(), texts.end(), [&](const Text& a, const Text& b) {
        return band(a) != band(b) ? band(a) < band(b) : a.box.left() < b.box.left();
    });
    QList<QList<Text>> out;
    // The isEmpty test opens the first line whatever its band, so this start value never has to
    // differ from a real band.
    long current = -1;
    for (const Text& t : texts) {
        if (out.isEmpty() || band(t) != current) {
            out.append(QList<Text>());
            current = band(t);
        }
        out.last().append(t);
    }
    return out;
}

QStringList RecordingCanvas::allTexts() const {
    QStringList out;
    for (const Page& p : pages)
        for (const Text& t : p.texts)
            out << t.text;
    return out;
}

std::unique_ptr<RenderResult> render(const PreparedReport& report) {
    auto result = std::make_unique<RenderResult>();
    ReportConnection connection(report);
    connection.beginSnapshot();
    ReportRenderer renderer(report, connection.database(), QDateTime(QDate(2026, 12, 31), QTime(10, 30)));
    // Counting runs first because its total is handed to drawPages as text; both counts are kept
    // so a test can check that the passes agree.
    result->countedPages = renderer.countPages();
    result->drawnPages = renderer.drawPages(result->canvas, QString::number(result->countedPages));
    return result;
}

QString pdfText(const QString& pdf, int page) {
    // Page 0 or less extracts every page; the trailing - sends the text to standard output, where
    // runCommand collects it.
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << pdf << QStringLiteral("-");
    QString out, err;
    if (octest::runCommand(QStringLiteral("pdftotext"), args, &out, &err) != 0)
        qWarning("pdftotext failed: %s", qPrintable(err));
    return out;
}

QString xlsxPart(const QString& xlsx, const QString& part) {
    QString out, err;
    if (octest::runCommand(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, part}, &out, &err) != 0) {
        qWarning("unzip failed: %s", qPrintable(err));
        return QString();
    }
    return out;
}

int pdfPages(const QString& pdf) {
    QString out;
    octest::runCommand(QStringLiteral("pdfinfo"), {pdf}, &out);
    // No Pages line, as when pdfinfo fails, gives -1, which a real count never is.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

qint64 parsePrinted(const QString& text) {
    // Trace for "1.234,56 %": dots removed gives "1234,56 %", comma to point "1234.56 %", the " %"
    // dropped "1234.56", then toFixed; text it cannot read gives -1.
    QString t = text.trimmed();
    t.remove(u'.');
    t.replace(u',', u'.');
    t.remove(QStringLiteral(" %"));
    return toFixed(t).value_or(-1);
}

} // namespace reporttest
