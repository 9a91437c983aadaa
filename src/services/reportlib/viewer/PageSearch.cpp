#include "PageSearch.h"

#include "SearchText.h"

#include <QElapsedTimer>

#include <algorithm>

namespace oc {

namespace {
// How long one slice may keep the event loop waiting.
constexpr qint64 SliceMs = 30;
} // namespace

PageSearch::PageSearch(PageText pageText, QObject* parent)
    : QObject(parent), m_pageText(std::move(pageText)) {
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &PageSearch::runSlice);
}

int PageSearch::countOccurrences(const QString& text, const QString& term) {
    if (term.isEmpty())
        return 0;
    // "sanchez" finds "Sánchez": letter case and accents aside.
    const QString folded = foldForSearch(text);
    const QString wanted = foldForSearch(term);
    int count = 0;
    for (qsizetype at = folded.indexOf(wanted); at >= 0; at = folded.indexOf(wanted, at + wanted.size()))
        ++count;
    return count;
}

void PageSearch::start(const QString& term, int pageCount, int page, int occurrence, bool forward) {
    m_term = term;
    m_pageCount = std::max(0, pageCount);
    m_startPage = m_pageCount > 0 ? std::clamp(page, 0, m_pageCount - 1) : 0;
    m_startOccurrence = occurrence;
    m_forward = forward;
    m_step = 0;
    m_running = true;
    m_slice.start();
}

void PageSearch::cancel() {
    m_running = false;
    m_slice.stop();
}

void PageSearch::runSlice() {
    if (!m_running)
        return;
    if (m_term.isEmpty() || m_pageCount == 0) {
        m_running = false;
        Q_EMIT notFound();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const int n = m_pageCount;
    // n + 1 steps: the start page comes round again at the end, for the occurrences on it that lie
    // on the other side of the starting place.
    while (m_step <= n) {
        const int k = m_step++;
        const int page = m_forward ? (m_startPage + k) % n : ((m_startPage - k) % n + n) % n;
        const int count = countOccurrences(m_pageText(page), m_term);
        int hit = -1;
        if (k == 0) {
            hit = m_forward ? m_startOccurrence + 1 : std::min(m_startOccurrence - 1, count - 1);
        } else if (k < n) {
            hit = m_forward ? 0 : count - 1;
        } else {
            // Back on the start page: only what lies on the other side of the starting place.
            hit = m_forward ? (m_startOccurrence >= 0 ? 0 : -1)
                            : (count - 1 >= m_startOccurrence ? count - 1 : -1);
        }
        if (hit >= 0 && hit < count) {
            m_running = false;
            Q_EMIT found(page, hit, count);
            return;
        }
        if (clock.elapsed() >= SliceMs && m_step <= n) {
            Q_EMIT searching(page);
            m_slice.start();
            return;
        }
    }
    m_running = false;
    Q_EMIT notFound();
}

} // namespace oc
