/*
 * Places the bands of a report by keeping a running y on the current page. Before each row it
 * checks whether that row, the headers opening with it, the footers and totals closing after it
 * fit above bodyBottom. When they do not, a new page begins and repeats the headers of the groups
 * still open. It only computes positions and calls the Sink, so the same Geometry and row sequence
 * always give the same calls. addRow must follow row order, and finish is called once at the end.
 */
#include "Paginator.h"

namespace oc::report {

Paginator::Paginator(Geometry geometry, Sink& sink) : m_g(std::move(geometry)), m_sink(sink) {
    // Missing footer heights are padded with 0 up to the number of header levels, so footers() can
    // index every level.
    while (m_g.footerHeights.size() < m_g.headerHeights.size())
        m_g.footerHeights << 0;
}

qreal Paginator::headers(int from, int to) const {
    qreal h = 0;
    for (int l = from; l < to; ++l)
        h += m_g.headerHeights[l];
    return h;
}

qreal Paginator::footers(int from) const {
    qreal h = 0;
    for (int l = from; l < levels(); ++l)
        h += m_g.footerHeights[l];
    return h;
}

void Paginator::newPage(int continuedLevels) {
    // m_page is -1 before the first page, so no page is reported finished then.
    if (m_page >= 0)
        m_sink.pageFinished(m_page);
    ++m_page;
    m_sink.pageStarted(m_page);
    m_y = m_g.bodyTop;
    m_fresh = true;
    // Levels below continuedLevels stay open from the previous page and repeat as continued.
    // Levels without a header band are skipped without a sink call.
    for (int l = 0; l < continuedLevels; ++l) {
        if (m_g.headerHeights[l] <= 0)
            continue;
        m_sink.groupHeader(l, true, m_y);
        m_y += m_g.headerHeights[l];
    }
}

void Paginator::addRow(int opensFrom, int closesFrom, bool last) {
    const int n = levels();
    opensFrom = qBound(0, opensFrom, n);
    // The last row closes every level, from 0 outward.
    closesFrom = last ? 0 : qBound(0, closesFrom, n);
    if (m_page < 0) {
        newPage(0);
        // The first row opens every level, whatever the caller passed.
        opensFrom = 0;
    }

    // What must stand together on one page: the headers that open here, the row, and the footers
    // (and totals) that close after it.
    const qreal need =
        headers(opensFrom, n) + m_g.rowHeight + footers(closesFrom) + (last ? m_g.totalsHeight : 0);
    // The 0.001 absorbs rounding. A fresh page takes the block even if it is too tall, so a block
    // taller than a page can never break forever. Example: y 650, need 20+40 gives 710 >
    // bodyBottom 700.001, so a new page begins.
    if (m_y + need > m_g.bodyBottom + 0.001 && !m_fresh)
        newPage(opensFrom);

    for (int l = opensFrom; l < n; ++l) {
        if (m_g.headerHeights[l] <= 0) {
            m_sink.groupHeader(l, false, -1); // the group still opens: its sums start here
            continue;
        }
        m_sink.groupHeader(l, false, m_y);
        m_y += m_g.headerHeights[l];
    }
    m_sink.row(m_y);
    m_y += m_g.rowHeight;
    // Footers close from the innermost level outward, below the row.
    for (int l = n - 1; l >= closesFrom; --l) {
        if (m_g.footerHeights[l] <= 0) {
            m_sink.groupFooter(l, -1); // the group still closes: its sums start over
            continue;
        }
        m_sink.groupFooter(l, m_y);
        m_y += m_g.footerHeights[l];
    }
    if (last && m_g.totalsHeight > 0) {
        m_sink.totals(m_y);
        m_y += m_g.totalsHeight;
    }
    m_fresh = false;
}

void Paginator::finish() {
    if (m_page >= 0)
        m_sink.pageFinished(m_page);
}

} // namespace oc::report
