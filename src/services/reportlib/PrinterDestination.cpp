#include "PrinterDestination.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSizeF>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace oc::report {

namespace {

// The print service's client library, loaded the first time a printer is asked about. Linked into
// the program it would be loaded at every start, with the twenty libraries it needs (TLS, Kerberos,
// service discovery): a good part of the time the window takes to appear, for a feature used only
// when printing.
struct Cups {
// clang-format off
#define OC_CUPS_FUNCTIONS(X) \
    X(cupsAddOption) \
    X(cupsDoRequest) \
    X(cupsEncryption) \
    X(cupsFreeDests) \
    X(cupsFreeOptions) \
    X(cupsGetNamedDest) \
    X(cupsGetOption) \
    X(cupsLastErrorString) \
    X(cupsPrintFile2) \
    X(cupsServer) \
    X(httpAssembleURI) \
    X(httpClose) \
    X(httpConnect2) \
    X(httpSetTimeout) \
    X(ippAddString) \
    X(ippAddStrings) \
    X(ippDelete) \
    X(ippFindAttribute) \
    X(ippGetCollection) \
    X(ippGetInteger) \
    X(ippGetString) \
    X(ippNewRequest) \
    X(ippPort) \
    X(pwgMediaForPWG)
// clang-format on
#define OC_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    OC_CUPS_FUNCTIONS(OC_CUPS_MEMBER)
#undef OC_CUPS_MEMBER
    bool loaded = false;
};

// Null when the library is not installed: then there is no print service to talk to.
const Cups* cups() {
    static const Cups api = [] {
        Cups c;
        void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return c;
        bool all = true;
#define OC_CUPS_RESOLVE(name)                                                                                \
    c.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                     \
    all = all && c.name;
        OC_CUPS_FUNCTIONS(OC_CUPS_RESOLVE)
#undef OC_CUPS_RESOLVE
        c.loaded = all; // the library stays loaded for the rest of the run
        return c;
    }();
    return api.loaded ? &api : nullptr;
}

// libcups measures paper in hundredths of a millimetre.
qreal hundredthsOfMmToPoints(int value) {
    return value * 72.0 / 2540.0;
}

std::optional<QPageSize::PageSizeId> knownPaper(int width, int length) {
    if (width <= 0 || length <= 0)
        return std::nullopt;
    const QPageSize page(QSizeF(width / 100.0, length / 100.0), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    switch (page.id()) {
    case QPageSize::A4:
    case QPageSize::Letter:
    case QPageSize::Legal:
        return page.id();
    default:
        return std::nullopt;
    }
}

QString lastCupsError() {
    if (!cups())
        return QStringLiteral("no está instalada la biblioteca del servicio de impresión (libcups)");
    return QString::fromUtf8(cups()->cupsLastErrorString()).trimmed();
}

int integerIn(ipp_t* collection, const char* name) {
    ipp_attribute_t* attribute = cups()->ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute ? cups()->ippGetInteger(attribute, 0) : 0;
}

// A connection of this thread's own to the print service that CUPS_SERVER or the client
// configuration names. Null when nothing answers there.
// The print service may listen on IPv4 or IPv6: 0 is the socket interface's "any address family",
// so the resolver picks whichever the server name gives.
constexpr int kAnyAddressFamily = 0;

struct Connection {
    explicit Connection(int timeoutMs)
        : http(cups()
                   ? cups()->httpConnect2(cups()->cupsServer(), cups()->ippPort(), nullptr, kAnyAddressFamily,
                                          cups()->cupsEncryption(), 1, timeoutMs, nullptr)
                   : nullptr) {
        // A service that stops answering halfway ends the request instead of holding the thread.
        if (http)
            cups()->httpSetTimeout(
                http, 60.0, [](http_t*, void*) { return 0; }, nullptr);
    }
    ~Connection() {
        if (http)
            cups()->httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    http_t* http;
};

// The queue's default paper and its unprintable edges. Asked of the queue itself: the paper a
// queue's driver file says is the default shows in media-col-default (media-default may be empty).
void readDefaultPaper(http_t* http, const cups_dest_t* dest, DefaultPrinter& printer) {
    const Cups& c = *cups();
    const char* uri = c.cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    char assembled[1024];
    if (!uri) {
        const QByteArray resource = QByteArray("/printers/") + dest->name;
        c.httpAssembleURI(HTTP_URI_CODING_ALL, assembled, sizeof assembled, "ipp", nullptr, "localhost",
                          c.ippPort(), resource.constData());
        uri = assembled;
    }
    ipp_t* request = c.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    c.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"media-col-default", "media-default"};
    c.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    ipp_t* response = c.cupsDoRequest(http, request, "/"); // takes the request
    if (!response)
        return;
    if (ipp_attribute_t* col = c.ippFindAttribute(response, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* media = c.ippGetCollection(col, 0);
        if (ipp_attribute_t* sizeAttribute =
                c.ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* size = c.ippGetCollection(sizeAttribute, 0);
            printer.paper = knownPaper(integerIn(size, "x-dimension"), integerIn(size, "y-dimension"));
        }
        printer.hardMargins = QMarginsF(hundredthsOfMmToPoints(integerIn(media, "media-left-margin")),
                                        hundredthsOfMmToPoints(integerIn(media, "media-top-margin")),
                                        hundredthsOfMmToPoints(integerIn(media, "media-right-margin")),
                                        hundredthsOfMmToPoints(integerIn(media, "media-bottom-margin")));
    }
    if (!printer.paper) {
        ipp_attribute_t* keyword = c.ippFindAttribute(response, "media-default", IPP_TAG_ZERO);
        const char* name = keyword ? c.ippGetString(keyword, 0, nullptr) : nullptr;
        if (const pwg_media_t* media = name && *name ? c.pwgMediaForPWG(name) : nullptr)
            printer.paper = knownPaper(media->width, media->length);
    }
    c.ippDelete(response);
}

// The whole conversation with the print service about the default printer. Runs on a thread of its
// own: libcups keeps its state per thread, so nothing here is shared with the caller.
DefaultPrinter askForDefaultPrinter(int timeoutMs) {
    DefaultPrinter printer;
    if (!cups()) {
        printer.state = DefaultPrinter::State::NoLibrary;
        return printer;
    }
    Connection service(timeoutMs);
    if (!service.http) {
        printer.state = DefaultPrinter::State::NoService;
        printer.detail = lastCupsError();
        return printer;
    }
    cups_dest_t* dest = cups()->cupsGetNamedDest(service.http, nullptr, nullptr);
    if (!dest) {
        printer.state = DefaultPrinter::State::NoPrinter;
        printer.detail = lastCupsError();
        return printer;
    }
    printer.name = QString::fromUtf8(dest->name);
    auto option = [dest](const char* name) {
        return QString::fromUtf8(cups()->cupsGetOption(name, dest->num_options, dest->options));
    };
    printer.detail = option("printer-state-message");
    // IPP printer states: 3 idle, 4 processing, 5 stopped (paused by an administrator or by a fault).
    if (option("printer-is-accepting-jobs") == QLatin1String("false"))
        printer.state = DefaultPrinter::State::Rejecting;
    else if (option("printer-state") == QLatin1String("5"))
        printer.state = DefaultPrinter::State::Paused;
    else
        printer.state = DefaultPrinter::State::Ready;
    readDefaultPaper(service.http, dest, printer);
    cups()->cupsFreeDests(1, dest);
    return printer;
}

} // namespace

bool runWithTimeLimit(std::function<void()> work, int timeoutMs) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // Nothing may leave a thread; the caller sees the work as done with whatever it left.
        }
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();

    auto finished = [&shared] {
        std::lock_guard lock(shared->mutex);
        return shared->finished;
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && QAbstractEventDispatcher::instance()) {
        if (finished())
            return true;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (finished())
                loop.quit();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start();
        deadline.start(timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return finished();
    }
    std::unique_lock lock(shared->mutex);
    return shared->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return shared->finished; });
}

DefaultPrinter findDefaultPrinter(int timeoutMs) {
    auto answer = std::make_shared<DefaultPrinter>();
    if (!runWithTimeLimit([answer, timeoutMs] { *answer = askForDefaultPrinter(timeoutMs); }, timeoutMs))
        return DefaultPrinter{}; // State::NoAnswer
    return *answer;
}

PrintJob sendPdfToPrinter(const QString& printer, const QString& pdfPath, const QString& title,
                          bool fitToPage, int timeoutMs) {
    struct Request {
        QByteArray printer, path, title;
        bool fitToPage = false;
        PrintJob job;
    };
    auto request = std::make_shared<Request>();
    request->printer = printer.toUtf8();
    request->path = pdfPath.toLocal8Bit();
    request->title = title.toUtf8();
    request->fitToPage = fitToPage;
    const bool answered = runWithTimeLimit(
        [request, timeoutMs] {
            const Cups* c = cups();
            if (!c) {
                request->job.error = lastCupsError();
                return;
            }
            cups_option_t* options = nullptr;
            int count = 0;
            count = c->cupsAddOption("document-format", "application/pdf", count, &options);
            if (request->fitToPage)
                count = c->cupsAddOption("fit-to-page", "true", count, &options);
            Connection service(timeoutMs);
            if (service.http)
                request->job.id =
                    c->cupsPrintFile2(service.http, request->printer.constData(), request->path.constData(),
                                      request->title.constData(), count, options);
            if (request->job.id <= 0) {
                request->job.id = 0;
                request->job.error = lastCupsError();
            }
            c->cupsFreeOptions(count, options);
        },
        timeoutMs);
    if (!answered)
        return PrintJob{};
    PrintJob job = request->job;
    job.answered = true;
    return job;
}

} // namespace oc::report
