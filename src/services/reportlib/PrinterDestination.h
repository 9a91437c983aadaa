#pragma once

#include <QMarginsF>
#include <QPageSize>
#include <QString>

#include <functional>
#include <optional>

namespace oc::report {

// The system's default printer as the print service describes it.
struct DefaultPrinter {
    enum class State {
        Ready,     // takes jobs and prints them
        Paused,    // takes jobs and keeps them until someone resumes the queue
        Rejecting, // refuses new jobs
        NoPrinter, // the service answers but names no default printer
        NoService, // nothing answers where the print service should be
        NoAnswer,  // something accepts the connection but does not answer in time
        NoLibrary, // the print service's library (libcups, loaded on first use) is not installed
    };
    State state = State::NoAnswer;
    QString name;
    // The queue's default paper, when it is one the report layouts are made for (A4, Letter, Legal).
    std::optional<QPageSize::PageSizeId> paper;
    // The edges of that paper the printer cannot print on, in points (portrait).
    QMarginsF hardMargins;
    // What the service said, when it said something useful (its state message or its error).
    QString detail;

    bool takesJobs() const { return state == State::Ready || state == State::Paused; }
};

// Asks the print service for the default printer (the user's own choice first, then the service's;
// CUPS_SERVER names another service). The conversation runs on a thread of its own: a service that
// accepts connections but never answers would otherwise hold the caller for minutes. After
// `timeoutMs` the answer is State::NoAnswer and the thread is left to finish on its own.
DefaultPrinter findDefaultPrinter(int timeoutMs);

// The outcome of handing a PDF to a print queue.
struct PrintJob {
    bool answered = false; // false: the service did not answer in time
    int id = 0;            // the job number; 0 when the service refused the job
    QString error;         // the service's reason for refusing it
};

// Sends a PDF file to the named queue as one job called `title`, on a thread of its own, waiting at
// most `timeoutMs`. With `fitToPage` the print service scales each page into the printable area.
// The file must stay in place until the function returns.
PrintJob sendPdfToPrinter(const QString& printer, const QString& pdfPath, const QString& title,
                          bool fitToPage, int timeoutMs);

// Runs `work` on a thread of its own and waits at most `timeoutMs` for it. On the main thread of a
// running Qt program the wait keeps events turning (paints and timers, not the user's input), so a
// window neither freezes nor takes a second command meanwhile. Returns false when time ran out; the
// thread then goes on by itself and `work` must only touch what it owns.
bool runWithTimeLimit(std::function<void()> work, int timeoutMs);

} // namespace oc::report
