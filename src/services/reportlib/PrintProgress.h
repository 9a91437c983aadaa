#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace oc {

// A report on its way to the printer, as the engine's worker thread tells it: pages laid out, then
// the hand-over to the print service. Read from the thread that asked for the print (the progress
// window), which may ask the work to stop while the pages are laid out.
class PrintProgress {
public:
    enum class Stage { LookingForPrinter, LayingOut, Sending };

    Stage stage() const { return m_stage.load(); }
    int pagesDone() const { return m_pagesDone.load(); }
    int pageCount() const { return m_pageCount.load(); } // 0 until the pagination pass is done
    bool finished() const {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    // Stops the layout after the current page: nothing goes to the printer. A job already being
    // handed over cannot be taken back, so the request is then too late and changes nothing.
    void cancel() { m_cancel.store(true); }
    bool cancelRequested() const { return m_cancel.load(); }
    // Blocks until the work is finished (for callers without an event loop).
    void waitUntilFinished() const {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished; });
    }

    // For the worker.
    const std::atomic<bool>* cancelFlag() const { return &m_cancel; }
    void setStage(Stage stage) { m_stage.store(stage); }
    void setPages(int done, int count) {
        m_pageCount.store(count);
        m_pagesDone.store(done);
    }
    void setFinished() {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_done.notify_all();
    }

private:
    std::atomic<Stage> m_stage{Stage::LookingForPrinter};
    std::atomic<int> m_pagesDone{0};
    std::atomic<int> m_pageCount{0};
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_done;
    bool m_finished = false;
};

// Shows `progress` while a report titled `title` goes to the printer and returns once
// progress.finished(). Meanwhile the window's events keep turning (it repaints, timers fire) but
// the user cannot start another command; the user may cancel.
using PrintProgressWindow = std::function<void(const QString& title, PrintProgress& progress)>;

} // namespace oc
