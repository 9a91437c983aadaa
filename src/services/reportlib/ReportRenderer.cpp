/*
 * Lays out and draws a report's pages in two passes. countPages runs the count query and feeds a
 * Paginator whose sink draws nothing, then adds the pages the summary will need, so the page total
 * is known before anything is drawn. drawPages then reads the actual rows, and the Paginator calls
 * back into Impl (pageStarted, groupHeader, row, groupFooter, totals, pageFinished) to paint each
 * band on a PageCanvas. Impl holds the geometry, accumulators and texts shared by both passes.
 * countedRows ties the passes together: once the first pass has run, the second must see exactly
 * that many rows or it throws.
 */
#include "ReportRenderer.h"

#include "DateText.h"
#include "Paginator.h"
#include "ReadAheadRows.h"
#include "ReportErrors.h"
#include "ReportSummary.h"
#include "ReportText.h"
#include "TextPainter.h"
#include "ValueText.h"

#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace oc::report {

namespace {

// Page furniture, in points.
constexpr qreal MarginLeft = 36;
constexpr qreal MarginRight = 36;
constexpr qreal MarginTop = 30;
constexpr qreal MarginBottom = 28;
constexpr qreal CellPadding = 3;
// Height of one detail row; it is also the row step the Paginator uses.
constexpr qreal RowHeight = 12.5;
constexpr qreal GroupHeaderHeight = 17;
constexpr qreal InnerGroupHeaderHeight = 15;
constexpr qreal GroupFooterHeight = 16;
constexpr qreal TotalsHeight = 20;
constexpr qreal ColumnHeaderHeight = 16;
// Each nesting level shifts its header band and footer label right by this much.
constexpr qreal LevelIndent = 10;
// The summary's bands and chart.
constexpr qreal SummaryTitleHeight = 22;
constexpr qreal NoteHeight = 11;
constexpr qreal SummaryTotalsHeight = 20;
constexpr qreal ChartTitleHeight = 18;
// Vertical step per chart bar. A 10-point bar in a 15-point pitch leaves 2.5 points above and
// below it.
constexpr qreal BarPitch = 15;
constexpr qreal BarHeight = 10;
constexpr qreal AxisHeight = 16;
constexpr qreal ChartGap = 14;

// Colours: quiet greys and blues that print well in black and white.
constexpr QRgb Ink = 0xFF1A1A1A;
constexpr QRgb Muted = 0xFF5B6B7D;
constexpr QRgb Heading = 0xFF17324F;
constexpr QRgb Rule = 0xFF8797AA;
constexpr QRgb StrongRule = 0xFF333333;
constexpr QRgb ColumnBand = 0xFFE6ECF3;
constexpr QRgb Stripe = 0xFFF4F6F9;
constexpr QRgb OuterGroupBand = 0xFFDCE6F2;
constexpr QRgb InnerGroupBand = 0xFFEEF3F8;
constexpr QRgb Bar = 0xFF3E6B98;
constexpr QRgb RestBar = 0xFF9AA7B6;
constexpr QRgb GridLine = 0xFFD9DFE6;

// A round step for an axis that shows `span` in about `ticks` steps: 1, 2, 2.5 or 5 times a power
// of ten, so the amounts on the axis read easily.
double niceStep(double span, int ticks) {
    // Example: span 437 over 5 ticks gives raw 87.4 and power 10, and since 87.4 exceeds 50 the
    // step is 100. Span 12 gives raw 2.4 and power 1, so the step is 2.5. A zero, negative or NaN
    // raw gives 1.
    const double raw = span / ticks;
    if (!(raw > 0))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0})
        if (raw <= m * power)
            return m * power;
    return 10 * power;
}

// Two nulls count as equal and a null never equals a non-null. Other pairs are compared with
// QVariant's ==.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// A row count plus one fixed-point sum per entry of Impl::summed, in the same order. reset zeroes
// them and keeps their number.
struct Accumulator {
    qint64 count = 0;
    QList<Fixed> sums;
    void reset() {
        count = 0;
        sums.fill(0);
    }
};

} // namespace

// All the state of one renderer. It is built once from the prepared report and used by both
// countPages and drawPages. As the Paginator's sink it receives the band callbacks, each with the
// y at which to draw.
struct ReportRenderer::Impl : Paginator::Sink {
    const PreparedReport& report;
    const ReportDefinition& def;
    QSqlDatabase db;
    QDateTime printedAt;
    const QLocale locale; // the user's, read once: building a QLocale per cell costs more than the cell

    // Page geometry.
    QSizeF page;
    qreal contentLeft = 0;
    qreal contentWidth = 0;
    // Left edge and width, in points, of each displayed column.
    QList<qreal> columnX;
    QList<qreal> columnW;
    Paginator::Geometry geometry;
    qreal footerLineY = 0;

    // Result columns.
    QList<int> columnIndex; // per displayed column
    QList<int> keyIndex;    // per active group level
    int highlightIndex = -1;
    int detailKeyIndex = -1;      // the key of the voucher a row opens (-1: rows open nothing)
    QStringList summed;           // fields added up, in accumulator order
    QList<int> summedIndex;       // result column of each
    QList<Accumulator> levelSums; // per active group level
    Accumulator totalSums;
    qint64 countedRows = -1; // by the pagination pass; -1 before it ran

    // Texts that are the same on every page.
    QString companyText, detailsText, titleText, selectionText, printedText;

    // Drawing state.
    PageCanvas* canvas = nullptr;
    QString pageCountText;
    const QVariantList* current = nullptr; // the row being laid out
    QStringList openHeaders;               // header text of each open level, for continued headers
    int rowOnPage = 0;
    std::unique_ptr<TextPainter> measure; // for footer labels, made on first use
    std::function<void(int)> onPage;
    // Polled at each page end. Setting cancelled then stops drawPages and the summary.
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;

    // The summary after the last row: its figures, read with the pagination pass, and its columns.
    std::optional<SummaryFigures> summary;
    QList<qreal> summaryX;
    QList<qreal> summaryW;

    Impl(const PreparedReport& r, QSqlDatabase database, const QDateTime& at)
        : report(r), def(r.definition), db(std::move(database)), printedAt(at) {
        page = pageLayout(def).fullRect(QPageLayout::Point).size();
        contentLeft = MarginLeft;
        contentWidth = page.width() - MarginLeft - MarginRight;

        // Column widths in the definition are relative: widths 2, 1 and 1 on 520 points of content
        // give 260, 130 and 130.
        double total = 0;
        for (const Column& c : def.columns)
            total += c.width;
        qreal x = contentLeft;
        for (const Column& c : def.columns) {
            const qreal w = contentWidth * c.width / total;
            columnX << x;
            columnW << w;
            x += w;
            columnIndex << r.resultColumn(c.field);
        }

        const qreal headerTop = MarginTop;
        // The body starts below the 70-point page top and the column header band: 30 + 70 + 16 + 2
        // = 118 points from the top of the page.
        geometry.bodyTop = headerTop + 70 + ColumnHeaderHeight + 2;
        // The footer rule sits 13 points above the bottom margin, and the body stops 3 points
        // above that rule.
        footerLineY = page.height() - MarginBottom - 13;
        geometry.bodyBottom = footerLineY - 3;
        geometry.rowHeight = RowHeight;
        // Room for the totals band is reserved only when the report has totals.
        geometry.totalsHeight = def.totals.present ? TotalsHeight : 0;

        // Each summed field appears once, compared without case. Its position in summed is its
        // index in every Accumulator.
        auto addSummed = [&](const QString& field) {
            if (summed.contains(field, Qt::CaseInsensitive))
                return;
            summed << field;
            summedIndex << r.resultColumn(field);
        };
        // A percent column's ratioOf fields are summed too, so totalText can divide the summed
        // part by the summed whole instead of adding percentages.
        auto addSums = [&](const QStringList& sums) {
            for (const QString& s : sums) {
                addSummed(s);
                if (const Column* c = def.column(s))
                    for (const QString& part : c->ratioOf)
                        addSummed(part);
            }
        };
        for (int level = 0; level < r.activeGroups.size(); ++level) {
            const Group& g = def.groups[r.activeGroups[level]];
            keyIndex << r.resultColumn(g.key);
            // Level 0 gets the taller header band. A level with no header text gets no height at
            // all.
            geometry.headerHeights << (g.header.isEmpty() ? 0
                                       : level == 0       ? GroupHeaderHeight
                                                          : InnerGroupHeaderHeight);
            // A footer band is reserved when the group has footer text or sums.
            geometry.footerHeights << (g.footer.isEmpty() && g.sums.isEmpty() ? 0 : GroupFooterHeight);
            addSums(g.sums);
        }
        addSums(def.totals.sums);
        // One accumulator per active level, each sized to the list of summed fields.
        levelSums.resize(r.activeGroups.size());
        for (Accumulator& a : levelSums)
            a.sums.resize(summed.size());
        totalSums.sums.resize(summed.size());
        openHeaders.resize(r.activeGroups.size());
        if (r.highlightActive)
            highlightIndex = r.resultColumn(highlightColumnName());
        if (def.orderDetail)
            detailKeyIndex = r.resultColumn(def.orderDetail->key);

        // Summary columns share the content width in proportion to their widths, just like the
        // detail columns.
        if (def.summary.present) {
            double sumWidth = 0;
            for (const SummaryColumn& c : def.summary.columns)
                sumWidth += c.column.width;
            qreal sx = contentLeft;
            for (const SummaryColumn& c : def.summary.columns) {
                const qreal w = contentWidth * c.column.width / sumWidth;
                summaryX << sx;
                summaryW << w;
                sx += w;
            }
        }

        // Texts that depend on neither the row nor the page are filled once here. Detail lines
        // that fillPlaceholders reports as blank, or that are only spaces, are left out, and the
        // rest are joined with a middle dot.
        companyText = fill(def.pageHeader.company, nullptr);
        QStringList details;
        for (const QString& d : def.pageHeader.details) {
            bool blank = false;
            const QString t = fill(d, nullptr, &blank);
            if (!blank && !t.trimmed().isEmpty())
                details << t.trimmed();
        }
        detailsText = details.join(QStringLiteral("  ·  "));
        titleText = def.title;
        // The selection line appears only when it is asked for and there is a description.
        if (def.pageHeader.showSelection && !r.selectionDescription.isEmpty())
            selectionText = QStringLiteral("Selección: ") + r.selectionDescription;
        if (def.pageHeader.showPrintDate)
            printedText = QStringLiteral("Impreso el %1 %2")
                              .arg(formatReportDate(printedAt.date()),
                                   printedAt.time().toString(QStringLiteral("HH:mm")));
    }

    // --- texts ------------------------------------------------------------------------------------

    QString valueText(const QString& field, const QVariantList& values) const {
        // Gives a field's display text from a result row. It is formatted by its displayed column,
        // else by a matching Excel column; failing both, a date is shown as a report date and
        // anything else as QVariant's string. The text is empty when the field is not in the
        // result or the row is too short.
        const int index = report.resultColumn(field);
        if (index < 0 || index >= values.size())
            return QString();
        const QVariant& v = values[index];
        if (const Column* c = def.column(field))
            return formatValue(v, *c, locale);
        for (const Column& c : def.excelColumns)
            if (c.field.compare(field, Qt::CaseInsensitive) == 0)
                return formatValue(v, c, locale);
        if (v.typeId() == QMetaType::QDate)
            return formatReportDate(v.toDate());
        return v.toString();
    }

    // Fills a text's placeholders: names of the page, report formulas, and (with a row) its columns.
    QString fill(const QString& text, const QVariantList* values, bool* allBlank = nullptr,
                 int pageIndex = -1, const Accumulator* counted = nullptr) const {
        // Text without '{' needs no work. Names are tried in order: report-wide names; PageNumber
        // (1-based, empty without a page index); PageCount (the text given to drawPages); Count
        // (the accumulator's row count, with no decimals); report formulas by upper-cased name;
        // and, when a row is given, its result columns. Any other name returns nullopt to
        // fillPlaceholders.
        if (!text.contains(u'{'))
            return text;
        return fillPlaceholders(
            text,
            [&](const QString& name) -> std::optional<QString> {
                if (auto wide = report.reportWideName(name, printedAt))
                    return wide;
                if (name.compare(u"PageNumber", Qt::CaseInsensitive) == 0)
                    return pageIndex >= 0 ? QString::number(pageIndex + 1) : QString();
                if (name.compare(u"PageCount", Qt::CaseInsensitive) == 0)
                    return pageCountText;
                if (name.compare(u"Count", Qt::CaseInsensitive) == 0)
                    return counted ? formatFixed(counted->count * FixedScale, 0, true, locale) : QString();
                if (report.formulas.contains(name.toUpper()))
                    return report.formulaText(name);
                if (values && report.resultColumn(name) >= 0)
                    return valueText(name, *values);
                return std::nullopt;
            },
            allBlank);
    }

    // A percent column with two ratioOf fields shows the ratio of the summed part to the summed
    // whole. Any other column shows its own sum, and the text is empty when the column is not
    // summed.
    QString totalText(const Column& column, const Accumulator& acc) const {
        if (column.format == ValueFormat::Percent && column.ratioOf.size() == 2) {
            const qsizetype part = summed.indexOf(column.ratioOf[0]);
            const qsizetype whole = summed.indexOf(column.ratioOf[1]);
            if (part >= 0 && whole >= 0)
                return formatRatio(acc.sums[part], acc.sums[whole], column, locale);
        }
        const qsizetype i = summed.indexOf(column.field);
        return i >= 0 ? formatTotal(acc.sums[i], column, locale) : QString();
    }

    // The cell's box, inset by the padding on both sides.
    QRectF cellBox(int column, qreal y, qreal height) const {
        return QRectF(columnX[column] + CellPadding, y, columnW[column] - 2 * CellPadding, height);
    }

    // A number cut short reads as another number: number cells are condensed to fit, never cut.
    static TextFit fitOf(const Column& column) {
        switch (column.format) {
        case ValueFormat::Integer:
        case ValueFormat::Number:
        case ValueFormat::Percent:
            return TextFit::Condense;
        default:
            return TextFit::Elide;
        }
    }

    // Empty text measures 0 without creating the painter.
    qreal textWidth(FontRole role, const QString& text) {
        if (text.isEmpty())
            return 0;
        if (!measure)
            measure = std::make_unique<TextPainter>();
        return measure->width(role, text);
    }

    // --- bands ------------------------------------------------------------------------------------

    void drawPageHeader() {
        // Draws the page top, then the column header band at MarginTop + 70.
        drawPageTop();
        const qreal top = MarginTop;
        const qreal right = contentLeft + contentWidth;
        const qreal bandY = top + 70;
        canvas->fill(QRectF(contentLeft, bandY, contentWidth, ColumnHeaderHeight), ColumnBand);
        for (int c = 0; c < def.columns.size(); ++c)
            canvas->text(cellBox(c, bandY, ColumnHeaderHeight), def.columns[c].header, FontRole::ColumnHeader,
                         def.columns[c].align, Heading);
        canvas->line(QPointF(contentLeft, bandY + ColumnHeaderHeight),
                     QPointF(right, bandY + ColumnHeaderHeight), 0.6, Rule);
    }

    // The company, title, selection and date printed: the top of every page, the summary's too.
    void drawPageTop() {
        const qreal top = MarginTop;
        const qreal right = contentLeft + contentWidth;
        canvas->text(QRectF(contentLeft, top, contentWidth * 0.68, 14), companyText, FontRole::Company,
                     Align::Left, Ink);
        canvas->text(QRectF(contentLeft + contentWidth * 0.68, top, contentWidth * 0.32, 14), printedText,
                     FontRole::Small, Align::Right, Muted);
        canvas->text(QRectF(contentLeft, top + 14, contentWidth, 11), detailsText, FontRole::Small,
                     Align::Left, Muted);
        canvas->text(QRectF(contentLeft, top + 29, contentWidth, 22), titleText, FontRole::Title, Align::Left,
                     Heading);
        canvas->text(QRectF(contentLeft, top + 51, contentWidth, 12), selectionText, FontRole::Small,
                     Align::Left, Muted);
        canvas->line(QPointF(contentLeft, top + 66), QPointF(right, top + 66), 0.9, Heading);
    }

    // The left text goes in the left 70% and the right text, right-aligned, in the right half.
    // Both are filled with this page's index, so {PageNumber} changes from page to page.
    void drawPageFooter(int pageIndex) {
        const qreal right = contentLeft + contentWidth;
        canvas->line(QPointF(contentLeft, footerLineY), QPointF(right, footerLineY), 0.5, Rule);
        const QRectF box(contentLeft, footerLineY + 1.5, contentWidth, 11);
        const QString rightText = fill(def.pageFooter.right, nullptr, nullptr, pageIndex);
        const QString leftText = fill(def.pageFooter.left, nullptr, nullptr, pageIndex);
        canvas->text(QRectF(box.left(), box.top(), box.width() * 0.7, box.height()), leftText,
                     FontRole::Small, Align::Left, Muted);
        canvas->text(QRectF(box.left() + box.width() * 0.5, box.top(), box.width() * 0.5, box.height()),
                     rightText, FontRole::SmallBold, Align::Right, Ink);
    }

    // rowOnPage is reset so the stripes restart on each page.
    void pageStarted(int pageIndex) override {
        canvas->beginPage(pageIndex);
        rowOnPage = 0;
        drawPageHeader();
    }

    // Cancel is checked only here, after a page is complete, so drawing stops at a page boundary.
    void pageFinished(int pageIndex) override {
        drawPageFooter(pageIndex);
        canvas->endPage(pageIndex);
        if (onPage)
            onPage(pageIndex);
        if (cancel && cancel->load())
            cancelled = true;
    }

    // For a new group (not continued), the level's sums restart and the header text is filled from
    // the current row, which is the group's first. A continued header repeats that stored text
    // with "(continuación)"; it does not re-read the current row, which belongs to a later part of
    // the group. A negative y skips the drawing but still does this bookkeeping.
    void groupHeader(int level, bool continued, qreal y) override {
        const Group& g = def.groups[report.activeGroups[level]];
        if (!continued) {
            levelSums[level].reset();
            openHeaders[level] = fill(g.header, current);
        }
        if (y < 0)
            return;
        const qreal h = level == 0 ? GroupHeaderHeight : InnerGroupHeaderHeight;
        const qreal indent = level * LevelIndent;
        canvas->fill(QRectF(contentLeft + indent, y + 1.5, contentWidth - indent, h - 3),
                     level == 0 ? OuterGroupBand : InnerGroupBand);
        QString text = openHeaders[level];
        if (continued)
            text += QStringLiteral(" (continuación)");
        canvas->text(QRectF(contentLeft + indent + 4, y + 1.5, contentWidth - indent - 8, h - 3), text,
                     level == 0 ? FontRole::GroupHeader : FontRole::Bold, Align::Left, Heading);
        // Stripes restart after a header band.
        rowOnPage = 0;
    }

    void row(qreal y) override {
        const QVariantList& values = *current;
        // Add the row up first: a footer right after it shows sums that include it.
        QList<std::optional<Fixed>> amounts(summed.size());
        // Values that are not numbers, for which toFixed gives nothing, are not added. A number
        // too large for Fixed stops the report instead of being dropped.
        for (qsizetype i = 0; i < summed.size(); ++i) {
            const QVariant v = values.value(summedIndex[i]);
            amounts[i] = toFixed(v);
            if (!amounts[i] && isNumberBeyondFixed(v))
                throw sumError(i, QStringLiteral("el valor %1 es demasiado grande").arg(v.toString()));
        }
        // The count rises for every row. A sum that would overflow throws instead of wrapping.
        auto add = [&](Accumulator& acc) {
            ++acc.count;
            for (qsizetype i = 0; i < summed.size(); ++i)
                if (amounts[i] && __builtin_add_overflow(acc.sums[i], *amounts[i], &acc.sums[i]))
                    throw sumError(i, QStringLiteral("la suma es demasiado grande"));
        };
        // Each open level and the grand total receive the same amounts.
        for (Accumulator& acc : levelSums)
            add(acc);
        add(totalSums);

        // A row is highlighted when its highlight column, read as an int, is nonzero. Otherwise,
        // odd rows on the page get the stripe.
        const bool highlighted = highlightIndex >= 0 && values.value(highlightIndex).toInt() != 0;
        const QRectF band(contentLeft, y, contentWidth, RowHeight);
        if (highlighted)
            canvas->fill(band, def.highlight->background.rgba());
        else if (rowOnPage % 2 == 1)
            canvas->fill(band, Stripe);
        const QRgb color = highlighted ? def.highlight->color.rgba() : Ink;
        const FontRole role = highlighted && def.highlight->bold ? FontRole::Bold : FontRole::Body;
        for (int c = 0; c < def.columns.size(); ++c) {
            const int index = columnIndex[c];
            const QString text = formatValue(values.value(index), def.columns[c], locale);
            canvas->text(cellBox(c, y, RowHeight), text, role, def.columns[c].align, color,
                         fitOf(def.columns[c]));
        }
        // Clickable areas are recorded only when the canvas keeps them and the row has a non-null
        // key. The caption is filled from this row.
        if (detailKeyIndex >= 0 && canvas->keepsRowAreas()) {
            const QVariant key = values.value(detailKeyIndex);
            if (!key.isNull())
                canvas->rowArea(band, key, fill(def.orderDetail->caption, &values));
        }
        ++rowOnPage;
    }

    // A footer band: its sums, and its label (left-aligned from `labelLeft`) before the first of
    // them. A right-aligned sum wider than its cell spills left into the cells beside it that are
    // blank on this band (no sum there, and the label ends before them); what still does not fit is
    // condensed.
    void drawSumsBand(const QStringList& sums, const Accumulator& acc, qreal y, qreal height, FontRole role,
                      qreal labelLeft, const QString& label, FontRole labelRole) {
        // firstSumX is the left edge of the leftmost summed column, or the content's right edge
        // when there is none. The label may run up to it, with a minimum width of 20 points.
        qreal firstSumX = contentLeft + contentWidth;
        QList<bool> summedHere(def.columns.size());
        for (int c = 0; c < def.columns.size(); ++c) {
            summedHere[c] = sums.contains(def.columns[c].field, Qt::CaseInsensitive);
            if (summedHere[c])
                firstSumX = qMin(firstSumX, columnX[c]);
        }
        const QRectF labelBox(labelLeft, y, qMax<qreal>(firstSumX - labelLeft - CellPadding, 20), height);
        // labelEnd is where the label's text actually ends, so that cells beyond it can lend their
        // room to a sum.
        const qreal labelEnd = labelLeft + qMin(textWidth(labelRole, label), labelBox.width());
        for (int c = 0; c < def.columns.size(); ++c) {
            if (!summedHere[c])
                continue;
            const Column& column = def.columns[c];
            QRectF box = cellBox(c, y, height);
            if (column.align == Align::Right) {
                // Example: the label ends at 60, the columns start at 36, 136 and 236, and only
                // the third is summed. The loop moves left to column 1, which holds no sum and
                // starts at 136 ≥ 63, but not to column 0. The sum's box therefore runs from 139
                // to the third column's right edge.
                int from = c;
                while (from > 0 && !summedHere[from - 1] && columnX[from - 1] >= labelEnd + CellPadding)
                    --from;
                box.setLeft(columnX[from] + CellPadding);
            }
            canvas->text(box, totalText(column, acc), role, column.align, Ink, fitOf(column));
        }
        // The label is drawn after the sums, inside its own box.
        canvas->text(labelBox, label, labelRole, Align::Left, Heading);
    }

    // A negative y means no band is drawn, but the level's sums still restart for the next group.
    void groupFooter(int level, qreal y) override {
        if (y >= 0) {
            const Group& g = def.groups[report.activeGroups[level]];
            const Accumulator& acc = levelSums[level];
            const qreal indent = level * LevelIndent;
            // A thin rule over the summed columns, then the sums and the label beside them.
            for (int c = 0; c < def.columns.size(); ++c)
                if (g.sums.contains(def.columns[c].field, Qt::CaseInsensitive))
                    canvas->line(QPointF(columnX[c] + CellPadding, y + 1),
                                 QPointF(columnX[c] + columnW[c] - CellPadding, y + 1), 0.5, Rule);
            // The footer label is filled with the level's accumulator, so {Count} shows the number
            // of rows in the group.
            drawSumsBand(g.sums, acc, y + 1.5, GroupFooterHeight - 3, FontRole::Bold,
                         contentLeft + indent + 4, fill(g.footer, current, nullptr, -1, &acc),
                         FontRole::Bold);
        }
        levelSums[level].reset();
        rowOnPage = 0;
    }

    // A double rule, then the sums from the grand-total accumulator with the totals label.
    void totals(qreal y) override {
        const qreal right = contentLeft + contentWidth;
        canvas->line(QPointF(contentLeft, y + 2), QPointF(right, y + 2), 0.7, StrongRule);
        canvas->line(QPointF(contentLeft, y + 4), QPointF(right, y + 4), 0.7, StrongRule);
        drawSumsBand(def.totals.sums, totalSums, y + 5, TotalsHeight - 5, FontRole::GroupHeader,
                     contentLeft + 4, fill(def.totals.label, nullptr, nullptr, -1, &totalSums),
                     FontRole::GroupHeader);
    }

    // --- summary ----------------------------------------------------------------------------------

    bool hasChart() const {
        // A chart needs the summary figures, a chart definition, at least two groups and at least
        // one bar.
        return summary && def.summary.chart && summary->groups >= 2 && !summary->bars.isEmpty();
    }

    // The rest of the groups, when present, adds one more bar.
    qreal chartHeight() const {
        const qsizetype bars = summary->bars.size() + (summary->rest ? 1 : 0);
        return ChartTitleHeight + bars * BarPitch + AxisHeight + ChartGap;
    }

    QRectF summaryCell(int column, qreal y, qreal height) const {
        return QRectF(summaryX[column] + CellPadding, y, summaryW[column] - 2 * CellPadding, height);
    }

    // The summary's pages from page `firstPage` on: drawn when `draw`, only counted otherwise (from
    // the number of groups). Returns how many pages it takes.
    int summaryPages(int firstPage, bool draw) {
        if (!summary)
            return 0;
        const Summary& sum = def.summary;
        // Summary pages start right under the page top, without the column band of the detail
        // pages.
        const qreal top = MarginTop + 70;
        int page = firstPage;
        qreal y = top;
        auto startPage = [&](bool continued) {
            y = top;
            if (draw) {
                canvas->beginPage(page);
                drawPageTop();
                QString title = summaryText(sum.title, report, nullptr, summary->groups, locale);
                if (continued)
                    title += QStringLiteral(" (continuación)");
                canvas->fill(QRectF(contentLeft, y + 1.5, contentWidth, SummaryTitleHeight - 3),
                             OuterGroupBand);
                canvas->text(QRectF(contentLeft + 6, y + 1.5, contentWidth - 12, SummaryTitleHeight - 3),
                             title, FontRole::Company, Align::Left, Heading);
            }
            y += SummaryTitleHeight;
        };
        // In count mode no page is closed, only counted, so both passes run the same arithmetic
        // and reach the same page count.
        auto finishPage = [&] {
            if (draw)
                pageFinished(page);
            ++page;
        };
        auto heading = [&] {
            if (draw) {
                canvas->fill(QRectF(contentLeft, y, contentWidth, ColumnHeaderHeight), ColumnBand);
                for (int c = 0; c < sum.columns.size(); ++c)
                    canvas->text(summaryCell(c, y, ColumnHeaderHeight), sum.columns[c].column.header,
                                 FontRole::ColumnHeader, sum.columns[c].column.align, Heading);
                canvas->line(QPointF(contentLeft, y + ColumnHeaderHeight),
                             QPointF(contentLeft + contentWidth, y + ColumnHeaderHeight), 0.6, Rule);
            }
            y += ColumnHeaderHeight + 2;
        };

        startPage(false);
        for (const QString& note : sum.notes) {
            if (draw)
                canvas->text(QRectF(contentLeft + 6, y, contentWidth - 12, NoteHeight),
                             summaryText(note, report, nullptr, summary->groups, locale), FontRole::Small,
                             Align::Left, Muted);
            y += NoteHeight;
        }
        y += 6;
        if (hasChart()) {
            if (draw)
                drawChart(y);
            y += chartHeight();
        }
        heading();

        // Summary rows are read only when drawing. Counting needs only the number of groups.
        std::optional<SummaryRows> rows;
        if (draw)
            rows.emplace(db, report);
        QVariantList line(sum.columns.size());
        for (qint64 i = 0; i < summary->groups; ++i) {
            const bool last = i == summary->groups - 1;
            // The totals keep the last line with them.
            if (y + RowHeight + (last ? SummaryTotalsHeight : 0) > geometry.bodyBottom) {
                finishPage();
                // cancelled can only be set by pageFinished, which runs only when drawing.
                if (cancelled)
                    return page - firstPage;
                startPage(true);
                heading();
            }
            if (draw) {
                // Fewer summary rows than counted groups would change the page count, so it
                // throws.
                if (!rows->next())
                    throw rowCountMismatchError(report, summary->groups, i);
                for (int c = 0; c < line.size(); ++c)
                    line[c] = rows->value(c);
                if (i % 2 == 1)
                    canvas->fill(QRectF(contentLeft, y, contentWidth, RowHeight), Stripe);
                for (int c = 0; c < sum.columns.size(); ++c)
                    canvas->text(summaryCell(c, y, RowHeight),
                                 formatValue(line[c], sum.columns[c].column, locale), FontRole::Body,
                                 sum.columns[c].column.align, Ink, fitOf(sum.columns[c].column));
            }
            y += RowHeight;
        }
        if (draw) {
            // One summary row too many throws as well.
            if (rows->next())
                throw rowCountMismatchError(report, summary->groups, summary->groups + 1);
            drawSummaryTotals(y);
        }
        finishPage();
        return page - firstPage;
    }

    void drawSummaryTotals(qreal y) {
        const Summary& sum = def.summary;
        const qreal right = contentLeft + contentWidth;
        canvas->line(QPointF(contentLeft, y + 2), QPointF(right, y + 2), 0.7, StrongRule);
        canvas->line(QPointF(contentLeft, y + 4), QPointF(right, y + 4), 0.7, StrongRule);
        // The label over the columns that are no aggregate (the key and its name).
        qreal labelRight = contentLeft;
        // The label spans the leading columns that have no SQL and stops at the first aggregate
        // column. It is at least 40 points wide.
        for (int c = 0; c < sum.columns.size() && sum.columns[c].sql.isEmpty(); ++c)
            labelRight = summaryX[c] + summaryW[c];
        const QRectF band(contentLeft, y + 5, contentWidth, SummaryTotalsHeight - 5);
        canvas->text(
            QRectF(contentLeft + 4, band.top(), qMax<qreal>(labelRight - contentLeft - 8, 40), band.height()),
            summaryText(sum.totalsLabel, report, nullptr, summary->groups, locale), FontRole::GroupHeader,
            Align::Left, Heading);
        // Values appear only under aggregate columns, taken from the summary totals by column
        // index.
        for (int c = 0; c < sum.columns.size(); ++c)
            if (!sum.columns[c].sql.isEmpty())
                canvas->text(summaryCell(c, band.top(), band.height()),
                             formatValue(summary->totals.value(c), sum.columns[c].column, locale),
                             FontRole::GroupHeader, sum.columns[c].column.align, Ink,
                             fitOf(sum.columns[c].column));
    }

    // A horizontal bar chart: a label per bar on the left (code and name, cut to fit), the bars from
    // a common zero line, each value at its bar's end, and an axis of round amounts with light grid
    // lines. The bar of the rest is grey.
    void drawChart(qreal y) {
        const SummaryChart& chart = *def.summary.chart;
        const SummaryColumn* valueColumn = def.summary.column(chart.value);
        const qreal right = contentLeft + contentWidth;
        canvas->text(QRectF(contentLeft + 6, y, contentWidth - 12, ChartTitleHeight - 4),
                     summaryText(chart.title, report, nullptr, summary->groups, locale),
                     FontRole::GroupHeader, Align::Left, Heading);
        y += ChartTitleHeight;

        QList<SummaryBar> bars = summary->bars;
        if (summary->rest)
            bars << SummaryBar{QStringLiteral("%1 (%2)").arg(summary->rest->label).arg(summary->restGroups),
                               summary->rest->value};
        // Bar values use the decimals of the summary column the chart shows.
        auto valueText = [&](Fixed v) { return formatFixed(v, valueColumn->column.decimals, true, locale); };
        // Room at the right for the largest value written after its bar.
        const qreal valueRoom = textWidth(FontRole::Small, valueText(summary->largest)) + 8;
        // The label column takes at most 30% of the width and at most 230 points. The bars may
        // span no less than 40 points.
        const qreal labelWidth = qMin<qreal>(contentWidth * 0.3, 230);
        const qreal zeroX = contentLeft + labelWidth + 8;
        const qreal barSpan = qMax<qreal>(right - valueRoom - zeroX, 40);

        const double largest = double(summary->largest) / FixedScale;
        const double step = niceStep(largest, 5);
        // Example: a largest value of 437 gives step 100 and an axis of 500. Exactly 400 stays at
        // 400, because the 1e-9 keeps ceil from pushing 4 up to 5. A largest value of 0 gives step
        // 1 and axis 1, so xOf never divides by zero.
        const double axisMax = qMax(step, std::ceil(largest / step - 1e-9) * step);
        const qreal barsHeight = bars.size() * BarPitch;
        auto xOf = [&](double value) { return zeroX + barSpan * value / axisMax; };

        // Grid lines and the amounts under them.
        const int stepDecimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
        // The small tolerance keeps the tick at axisMax from being lost to floating-point
        // rounding.
        for (int k = 0; k * step <= axisMax + step * 1e-6; ++k) {
            const double tick = k * step;
            const qreal x = xOf(tick);
            // No grid line is drawn at zero; the zero line is drawn last instead.
            if (k > 0)
                canvas->line(QPointF(x, y), QPointF(x, y + barsHeight), 0.4, GridLine);
            canvas->line(QPointF(x, y + barsHeight), QPointF(x, y + barsHeight + 3), 0.5, Rule);
            const QString text =
                formatFixed(Fixed(std::llround(tick * FixedScale)), stepDecimals, true, locale);
            canvas->text(QRectF(x - 40, y + barsHeight + 3, 80, AxisHeight - 4), text, FontRole::Small,
                         Align::Center, Muted);
        }
        for (int b = 0; b < bars.size(); ++b) {
            const qreal rowY = y + b * BarPitch;
            // The rest bar, when present, is the one appended last.
            const bool isRest = summary->rest && b == bars.size() - 1;
            canvas->text(QRectF(contentLeft, rowY, labelWidth, BarPitch), bars[b].label, FontRole::Body,
                         Align::Right, Ink);
            const qreal end = xOf(double(bars[b].value) / FixedScale);
            const qreal barTop = rowY + (BarPitch - BarHeight) / 2;
            // Each bar is at least 0.8 points wide, so a zero value still shows.
            canvas->fill(QRectF(zeroX, barTop, qMax<qreal>(end - zeroX, 0.8), BarHeight),
                         isRest ? RestBar : Bar);
            // The value on a white ground, so a grid line behind it does not cross its figures.
            const QString value = valueText(bars[b].value);
            canvas->fill(QRectF(end + 2, rowY + 2.5, textWidth(FontRole::Small, value) + 4, BarPitch - 5),
                         0xFFFFFFFF);
            canvas->text(QRectF(end + 4, rowY, right - end - 4, BarPitch), value, FontRole::Small,
                         Align::Left, Ink);
        }
        // The zero line and the axis are drawn after the bars, so they lie over them.
        canvas->line(QPointF(zeroX, y), QPointF(zeroX, y + barsHeight), 0.8, StrongRule);
        canvas->line(QPointF(zeroX, y + barsHeight), QPointF(zeroX + barSpan, y + barsHeight), 0.6, Rule);
    }

    // The figures are loaded once, in whichever pass gets here first.
    void loadSummary() {
        if (def.summary.present && !summary)
            summary = loadSummaryFigures(db, report, locale);
    }

    // A total the engine cannot hold is no total at all: the report stops rather than print a wrong one.
    ServiceError sumError(qsizetype summedAt, const QString& why) const {
        return ServiceError(ServiceError::Overflow,
                            QStringLiteral("No se puede sumar la columna %1 del informe %2: %3 para "
                                           "representarlo; el informe no se generó.")
                                .arg(summed[summedAt], def.title, why),
                            errorSource());
    }

    // Returns the first group level whose key differs between two rows, or the number of levels
    // when all keys match. Keys (A,1) then (A,2) give 1, so only the inner group closes and
    // reopens; (A,1) then (B,1) give 0.
    int firstDifference(const QVariantList& a, const QVariantList& b, const QList<int>& indexes) const {
        for (int l = 0; l < indexes.size(); ++l)
            if (!sameValue(a.value(indexes[l]), b.value(indexes[l])))
                return l;
        return int(indexes.size());
    }
};

ReportRenderer::ReportRenderer(const PreparedReport& report, QSqlDatabase db, const QDateTime& printedAt)
    : d(std::make_unique<Impl>(report, std::move(db), printedAt)) {}

ReportRenderer::~ReportRenderer() = default;

// The same margins the renderer uses for its own layout.
QMarginsF ReportRenderer::contentMargins() {
    return QMarginsF(MarginLeft, MarginTop, MarginRight, MarginBottom);
}

// The page has zero margins because the renderer places its own margins inside the full page.
QPageLayout ReportRenderer::pageLayout(const ReportDefinition& def) {
    return QPageLayout(QPageSize(def.paper), def.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// Pagination only: a Sink that draws nothing is fed from the count query, so the page total,
// summary pages included, is known before drawing. It sets countedRows, which drawPages checks,
// and returns -1 when cancelled between groups.
int ReportRenderer::countPages(const std::atomic<bool>* cancel) {
    Paginator::Sink nothing;
    Paginator paginator(d->geometry, nothing);
    QSqlQuery q(d->db);
    execReportQuery(q, d->report.countSql, d->report.countBinds, d->report);
    const int levels = int(d->report.activeGroups.size());

    d->countedRows = -1;
    // Without groups, the count query yields a single number. Each row is added with no levels to
    // open or close, and the last one is marked.
    if (levels == 0) {
        const bool any = q.next();
        if (!any)
            requireAllRowsRead(q, d->report);
        const qint64 rows = any ? q.value(0).toLongLong() : 0;
        // A count of zero or less means the report has no data.
        if (rows <= 0)
            throw noDataError();
        d->countedRows = rows;
        for (qint64 i = 0; i < rows; ++i)
            paginator.addRow(0, 0, i == rows - 1);
        paginator.finish();
        d->loadSummary();
        return paginator.pageCount() + d->summaryPages(paginator.pageCount(), false);
    }

    // One result row per innermost group: its keys first, its row count last.
    QList<int> keys;
    // The key columns are the first levels columns of each count row.
    for (int l = 0; l < levels; ++l)
        keys << l;
    int n = 0;
    auto read = [&](QVariantList& values, qint64& count) {
        values.resize(n);
        for (int i = 0; i < n; ++i)
            values[i] = q.value(i);
        // The row count is the last column.
        count = q.value(n - 1).toLongLong();
    };
    if (!q.next()) {
        requireAllRowsRead(q, d->report);
        throw noDataError();
    }
    n = q.record().count();
    qint64 counted = 0;
    QVariantList previous, current, next;
    qint64 count = 0, nextCount = 0;
    read(current, count);
    bool first = true;
    for (;;) {
        const bool hasNext = q.next();
        if (hasNext)
            read(next, nextCount);
        else
            requireAllRowsRead(q, d->report);
        counted += count;
        // Rows inside a group open and close nothing (levels). Only the group's first row opens
        // from opens, and only its last row closes from closes. Example: with two levels, a group
        // of 3 rows with opens 1 and closes 0 gives addRow(1,2), (2,2), (2,0).
        const int opens = first ? 0 : d->firstDifference(previous, current, keys);
        const int closes = hasNext ? d->firstDifference(current, next, keys) : 0;
        for (qint64 i = 0; i < count; ++i)
            paginator.addRow(i == 0 ? opens : levels, i == count - 1 ? closes : levels,
                             !hasNext && i == count - 1);
        // Cancel is checked once per group.
        if (cancel && cancel->load())
            return -1;
        if (!hasNext)
            break;
        first = false;
        previous = std::move(current);
        current = std::move(next);
        next = QVariantList();
        count = nextCount;
    }
    paginator.finish();
    // The rows summed across all groups become the figure drawPages must match.
    d->countedRows = counted;
    d->loadSummary();
    return paginator.pageCount() + d->summaryPages(paginator.pageCount(), false);
}

namespace {

// The rows of a report query, read forward.
class QueryRows : public RowSource {
public:
    // A forward-only reader; the query must outlive it. The column count is taken from the first
    // row's record and then reused.
    QueryRows(QSqlQuery& query, const PreparedReport& report) : m_query(query), m_report(report) {}
    bool next(QVariantList& values) override {
        // At the end, requireAllRowsRead checks that the result was read completely.
        if (!m_query.next()) {
            requireAllRowsRead(m_query, m_report);
            return false;
        }
        if (m_columns < 0)
            m_columns = m_query.record().count();
        values.resize(m_columns);
        for (int i = 0; i < m_columns; ++i)
            values[i] = m_query.value(i);
        return true;
    }

private:
    QSqlQuery& m_query;
    const PreparedReport& m_report;
    int m_columns = -1;
};

} // namespace

int ReportRenderer::drawPages(PageCanvas& canvas, const QString& pageCountText,
                              const std::function<void(int)>& onPage, const std::atomic<bool>* cancel) {
    // ReadAheadRows::pays decides, from the connection and the first pass's row count, whether to
    // read through ReadAheadRows. Otherwise the row query runs and is read forward.
    if (ReadAheadRows::pays(d->db, d->countedRows)) {
        ReadAheadRows rows(d->report);
        return drawPages(rows, canvas, pageCountText, onPage, cancel);
    }
    QSqlQuery q(d->db);
    execReportQuery(q, d->report.rowSql, d->report.rowBinds, d->report);
    QueryRows rows(q, d->report);
    return drawPages(rows, canvas, pageCountText, onPage, cancel);
}

int ReportRenderer::drawPages(RowSource& source, PageCanvas& canvas, const QString& pageCountText,
                              const std::function<void(int)>& onPage, const std::atomic<bool>* cancel) {
    // Resets the per-run state, so one renderer can draw more than once.
    Impl& s = *d;
    s.canvas = &canvas;
    s.pageCountText = pageCountText;
    s.onPage = onPage;
    s.cancel = cancel;
    s.cancelled = false;
    for (Accumulator& a : s.levelSums)
        a.reset();
    s.totalSums.reset();

    Paginator paginator(s.geometry, s);
    QVariantList previous, current, next;
    // With no rows at all, it is a row mismatch if the first pass counted some, and no data
    // otherwise.
    if (!source.next(current)) {
        if (s.countedRows > 0)
            throw rowCountMismatchError(s.report, s.countedRows, 0);
        throw noDataError();
    }
    bool first = true;
    // The pages were counted from the rows the first pass saw: one row more or less and the counts,
    // totals and "de M" would be wrong, so the rows are checked before the totals are drawn.
    qint64 rows = 1;
    for (;;) {
        const bool hasNext = source.next(next);
        if (hasNext) {
            ++rows;
            // Too many rows throw as soon as the extra one is read; too few are caught at the end.
            if (s.countedRows >= 0 && rows > s.countedRows)
                throw rowCountMismatchError(s.report, s.countedRows, rows);
        } else {
            if (s.countedRows >= 0 && rows != s.countedRows)
                throw rowCountMismatchError(s.report, s.countedRows, rows);
        }
        // Same group logic as in countPages, but on the key columns of the full rows.
        const int opens = first ? 0 : s.firstDifference(previous, current, s.keyIndex);
        const int closes = hasNext ? s.firstDifference(current, next, s.keyIndex) : 0;
        // The Paginator callbacks read the row through current, so it must be set before addRow.
        s.current = &current;
        paginator.addRow(opens, hasNext ? closes : 0, !hasNext);
        // On cancel, the pages drawn so far are returned and no summary is drawn.
        if (s.cancelled)
            return paginator.pageCount();
        if (!hasNext)
            break;
        first = false;
        // The swaps reuse the three lists: previous takes the row just drawn, current the
        // look-ahead row, and next the old previous, which will be refilled.
        std::swap(previous, current);
        std::swap(current, next);
    }
    paginator.finish();
    // current is cleared because the list it points to goes out of scope.
    s.current = nullptr;
    if (s.cancelled)
        return paginator.pageCount();
    s.loadSummary();
    // The summary pages are drawn after the last row page and numbered on from it.
    return paginator.pageCount() + s.summaryPages(paginator.pageCount(), true);
}

} // namespace oc::report
