#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace oc {

// Finds a text in the pages of a report, page after page from a starting place, going round past the
// last page to the first (or past the first to the last when searching backwards). Letter case and
// accents are ignored, as in every search of the program. A long report is searched in short slices on the
// event loop, so the window keeps answering while the search goes on.
class PageSearch : public QObject {
    Q_OBJECT
public:
    // The text of a page, in reading order.
    using PageText = std::function<QString(int page)>;

    // Before the first or after the last occurrence on a page, as a starting place.
    static constexpr int BeforeFirst = -1;
    static constexpr int AfterLast = 1 << 30;

    explicit PageSearch(PageText pageText, QObject* parent = nullptr);

    // Starts looking for `term` in pages 0 to pageCount-1: forwards for the first occurrence after
    // occurrence `occurrence` of page `page`, or backwards for the first one before it. Stops a search
    // still running. Answers with found() or notFound(), never from inside this call.
    void start(const QString& term, int pageCount, int page, int occurrence, bool forward);
    void cancel();
    bool isRunning() const { return m_running; }

    // Occurrences of `term` in `text`, ignoring letter case and accents, not overlapping.
    static int countOccurrences(const QString& text, const QString& term);

Q_SIGNALS:
    // Occurrence `occurrence` (0-based) of the `occurrences` on page `page`.
    void found(int page, int occurrence, int occurrences);
    void notFound();
    // Still looking; `page` is the page reached.
    void searching(int page);

private:
    void runSlice();

    PageText m_pageText;
    QTimer m_slice;
    bool m_running = false;
    QString m_term;
    int m_pageCount = 0;
    int m_startPage = 0;
    int m_startOccurrence = 0;
    bool m_forward = true;
    int m_step = 0; // pages looked at so far; the start page is looked at again as the last step
};

} // namespace oc
