#pragma once

#include <QList>
#include <QtGlobal>

namespace oc::report {

// Decides where a report's pages break, from the sequence of rows and group boundaries alone.
//
// Both passes over a report feed it the same sequence: the first pass from row counts per group (no
// drawing, so the page count is known before page 1 is drawn and "Página N de M" can be written
// straight into a PDF), the second from the rows themselves while drawing. The same input gives the
// same breaks.
//
// Rules: every band has a fixed height (texts are cut to their width, never wrapped); a group header
// is never the last thing on a page (it keeps its first row with it); a group footer and the report
// totals never start a page on their own (they keep the group's last row with them); after a break
// inside a group, its header comes again, marked as continued.
//
// The sink hears of every group that opens or closes, also of levels without a header or footer band:
// those calls carry y = -1 and draw nothing.
class Paginator {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void pageStarted(int /*pageIndex*/) {}
        virtual void pageFinished(int /*pageIndex*/) {}
        virtual void groupHeader(int /*level*/, bool /*continued*/, qreal /*y*/) {}
        virtual void row(qreal /*y*/) {}
        virtual void groupFooter(int /*level*/, qreal /*y*/) {}
        virtual void totals(qreal /*y*/) {}
    };

    struct Geometry {
        qreal bodyTop = 0;    // where the first band of a page goes (below the page and column headers)
        qreal bodyBottom = 0; // where the page footer begins
        qreal rowHeight = 0;
        qreal totalsHeight = 0;     // 0: no totals band
        QList<qreal> headerHeights; // per group level, outermost first (0: no header band)
        QList<qreal> footerHeights; // per group level (0: no footer band)
    };

    Paginator(Geometry geometry, Sink& sink);

    int levels() const { return int(m_g.headerHeights.size()); }

    // One row. `opensFrom`: the outermost level whose group starts with this row (levels() when none);
    // `closesFrom`: the outermost level whose group ends with it (levels() when none); `last`: the
    // report's last row (all groups close, the totals follow).
    void addRow(int opensFrom, int closesFrom, bool last);
    // Ends the last page. Call once after the last row.
    void finish();

    int pageCount() const { return m_page + 1; }

private:
    qreal headers(int from, int to) const;
    qreal footers(int from) const;
    void newPage(int continuedLevels);

    Geometry m_g;
    Sink& m_sink;
    int m_page = -1;
    qreal m_y = 0;
    bool m_fresh = true; // nothing but continued headers on the page yet
};

} // namespace oc::report
