/*
 * Shows a report run in a window while its pages are still being laid out on a worker thread, and
 * offers page navigation, zoom, search, printing, export and opening the row under a point. The
 * run's callbacks and the export thread never touch the window: they go through a shared
 * ViewerRelay, which queues onPagesReady, onLayoutFinished and the export handlers onto the
 * window's thread. Those handlers update m_pagesReady, m_pageCount, m_incomplete and the
 * m_layingOut, m_cancelling and m_exporting flags, and each path ends in updateActions, the one
 * place that enables and disables the commands. Closing during an export hides the window and
 * finishes the close when the export reports back.
 */
#include "ReportViewer.h"

#include "PageSearch.h"
#include "PageView.h"
#include "ViewerIcons.h"

#include "NumberText.h"
#include "ReportEngineImpl.h"
#include "ReportErrors.h"
#include "ReportRun.h"
#include "ServiceError.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

namespace oc {

// Carries the run's callbacks from its worker thread (and the export's from its own) to the viewer's
// thread, and stops carrying them once the viewer is gone: the threads may outlive the window by the
// page they are on.
class ViewerRelay {
public:
    // The relay keeps a plain pointer; the viewer owns the relay through a shared_ptr and copies
    // that shared_ptr into every worker callback, so the relay lives on after the window is gone.
    explicit ViewerRelay(ReportViewer* viewer) : m_viewer(viewer) {}

    // Takes the same lock as post, so once detach returns no new call can be queued for this
    // viewer. Both the destructor and the aboutToQuit handler call it first.
    void detach() {
        std::lock_guard lock(m_mutex);
        m_viewer = nullptr;
    }

    // Pages come faster than a window can show them: one notice waits in the queue at a time, and
    // the viewer reads how many pages there are when it gets it.
    void pageReady() {
        // exchange returns the previous value, so only the first page after a notice was taken
        // posts one. Example: pages 3, 4 and 5 finish before the window runs the queued call; page
        // 3 posts it, 4 and 5 return here, and onPagesReady reads pagesReady() once and sees all
        // three.
        if (m_pagePending.exchange(true))
            return;
        // The flag stays true until the viewer calls pageNoticeTaken, whether or not the queued
        // call ever runs.
        post([](ReportViewer* v) { v->onPagesReady(); });
    }
    // The viewer clears the flag before it reads the page count, so a page that finishes after
    // that read posts a fresh notice and is not lost.
    void pageNoticeTaken() { m_pagePending = false; }

    // Not coalesced like pageReady: every call queues its own notice, with the error text copied
    // into the queued call.
    void finished(bool completed, const QString& error) {
        post([completed, error](ReportViewer* v) { v->onLayoutFinished(completed, error); });
    }

    // The path and the error are captured by value, because the export thread's own strings end
    // with the thread.
    void exportDone(const QString& path, const QString& error) {
        post([path, error](ReportViewer* v) { v->onExportFinished(path, error); });
    }

    void supplierFileWritten(const QString& path) {
        post([path](ReportViewer* v) { v->onSupplierFileWritten(path); });
    }
    // `files` is the number of files the worker counted, which may differ from the count the
    // window kept from supplierFileWritten if notices were dropped after a detach.
    void supplierExportDone(const QString& folder, int files, const QString& error) {
        post([folder, files, error](ReportViewer* v) { v->onSupplierExportFinished(folder, files, error); });
    }

private:
    // The lock is held while m_viewer is checked and the call is queued, so detach cannot clear
    // the pointer between the two steps. The viewer is the context object of invokeMethod, so the
    // call runs on the viewer's thread.
    template <typename F> void post(F call) {
        std::lock_guard lock(m_mutex);
        if (!m_viewer)
            return;
        // Queued on the viewer: Qt drops the call if the window is deleted before it runs.
        ReportViewer* viewer = m_viewer;
        QMetaObject::invokeMethod(
            viewer, [viewer, call] { call(viewer); }, Qt::QueuedConnection);
    }

    // Guards m_viewer only; m_pagePending is atomic and is read and written without the lock.
    std::mutex m_mutex;
    ReportViewer* m_viewer;
    std::atomic<bool> m_pagePending{false};
};

namespace {

// The save dialog's kinds of file. Excel comes twice: in the report's shape (header, groups,
// subtotals) and as the plain table of its rows, for sorting and pivot tables.
const QString PlainExcelFilter = QStringLiteral("Excel (tabla simple) (*.xlsx)");

// PDF comes first; exportReport falls back to the first filter when no filter matches the
// extension it was asked for.
const QStringList& exportFilters() {
    static const QStringList filters = {QStringLiteral("PDF (*.pdf)"), QStringLiteral("Excel (*.xlsx)"),
                                        PlainExcelFilter, QStringLiteral("CSV (*.csv)")};
    return filters;
}

// Matches by substring, so both Excel filters give "xlsx"; any filter with neither pattern,
// including an unknown one, gives "pdf".
QString extensionOfFilter(const QString& filter) {
    if (filter.contains(QLatin1String("*.xlsx")))
        return QStringLiteral("xlsx");
    if (filter.contains(QLatin1String("*.csv")))
        return QStringLiteral("csv");
    return QStringLiteral("pdf");
}

// The suffix is lower-cased first, so "Ventas.PDF" counts; "ventas.txt" does not, and exportReport
// turns it into "ventas.txt.pdf" for the PDF filter.
bool isExportExtension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("pdf") || suffix == QLatin1String("xlsx") ||
           suffix == QLatin1String("csv");
}

// A report title as a file name: the characters no file system takes become "_".
QString fileNameFor(const QString& title) {
    // Trimmed before the replacement, so surrounding spaces do not end up in the name. Example: "
    // Ventas 1/2 " becomes "Ventas 1_2".
    QString name = title.trimmed();
    for (QChar& c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    // A title that is empty or only spaces still gives a usable file name.
    return name.isEmpty() ? QStringLiteral("Informe") : name;
}

// The folder the last export went to, so the next one starts there.
QString& lastExportFolder() {
    // A function-local static, so it is shared by every viewer in the process; it is empty until
    // the first export, and both exportReport and exportPerSupplier set it.
    static QString folder;
    return folder;
}

QString zoomText(double zoom) {
    // The zoom factor shown as a whole percent, e.g. 0.75 gives "75 %"; the zoom box and
    // onZoomTextEntered both use this form.
    return QStringLiteral("%1 %").arg(std::lround(zoom * 100));
}

QString pagesText(int pages) {
    // Used for the status bar, the incomplete bar and the print message, so the singular form is
    // right for one page.
    return pages == 1 ? QStringLiteral("1 página") : QStringLiteral("%1 páginas").arg(pages);
}

// Where a page of the report goes on a sheet of paper: as large as fits, centred.
QRectF fitted(const QSizeF& page, const QRectF& paper) {
    // With an empty page or paper size nothing is scaled and the whole paper rectangle is used.
    if (page.isEmpty() || paper.isEmpty())
        return paper;
    // Example: a page of 600 × 800 points onto paper of 1200 × 1200 pixels scales to 900 × 1200,
    // so left = 0 + (1200 − 900) / 2 = 150 and top = 0: the page is centred across and fills the
    // height.
    const QSizeF size = page.scaled(paper.size(), Qt::KeepAspectRatio);
    return QRectF(paper.left() + (paper.width() - size.width()) / 2,
                  paper.top() + (paper.height() - size.height()) / 2, size.width(), size.height());
}

// The zoom box offers these; the first and last match PageView's MinZoom (0.1) and MaxZoom (4.0).
constexpr std::array<int, 10> ZoomPercents = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400};

} // namespace

// The order of the steps matters: buildActions creates the actions the tool bar and menus add;
// buildToolBar creates the page, zoom and search boxes that the connections and updatePageBox use;
// buildStatusBar creates the progress bar and cancel button that updateActions shows; and the run
// is started last, when everything its notices reach exists.
ReportViewer::ReportViewer(std::shared_ptr<report::ReportRun> run, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_run(std::move(run)), m_relay(std::make_shared<ViewerRelay>(this)) {
    // An accepted close deletes the window and runs the destructor. Viewers are created with new
    // and no parent (openRowAt, reportViewerWindows), so closing is what ends them.
    setAttribute(Qt::WA_DeleteOnClose);
    // The title is kept for the caption, message boxes, the print document name and the default
    // export file name.
    m_title = m_run->title();
    // The ranges in the caption tell apart two viewers of the same report.
    const QString selection = m_run->selectionDescription();
    setWindowTitle(selection.isEmpty() ? QStringLiteral("%1 - Vista previa").arg(m_title)
                                       : QStringLiteral("%1 (%2) - Vista previa").arg(m_title, selection));

    // The view shares the run so it can draw the pages itself; the viewer only tells it how many
    // are ready.
    m_view = new PageView(this);
    m_view->setObjectName(QStringLiteral("pageView"));
    m_view->setRun(m_run);
    // Above the pages, the bar that says a report stopped short: it stays in sight while the pages
    // shown are read.
    m_incompleteBar = new QLabel(this);
    m_incompleteBar->setObjectName(QStringLiteral("incompleteBar"));
    m_incompleteBar->setWordWrap(true);
    // Plain text, so an error message containing "<" is shown as written and not read as markup.
    m_incompleteBar->setTextFormat(Qt::PlainText);
    m_incompleteBar->setContentsMargins(10, 6, 10, 6);
    m_incompleteBar->setStyleSheet(QStringLiteral("background: #fce8e6; color: #7a1c12;"));
    // Stays hidden until onLayoutFinished finds a layout that failed after some pages were ready.
    m_incompleteBar->hide();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_incompleteBar);
    // The stretch of 1 gives the view all the height the bar does not take.
    layout->addWidget(m_view, 1);
    setCentralWidget(central);
    // The search reads each page's text from the run on demand; it is parented to the window and
    // cancelled on edits, on close and in the destructor.
    m_search = new PageSearch([this](int page) { return m_run->pageText(page); }, this);

    buildActions();
    buildToolBar();
    buildMenus();
    buildStatusBar();

    // Scrolling changes the current page without going through goToPage, so the page box and the
    // navigation actions are refreshed here.
    connect(m_view, &PageView::currentPageChanged, this, &ReportViewer::onCurrentPageChanged);
    m_view->setOpenableTest([this](int page, const QPointF& point) {
        // The ready check comes first, so the run is asked about rows only on pages that have been
        // laid out.
        return page < m_pagesReady && m_run->rowAt(page, point).has_value();
    });
    // The bool openRowAt returns is of no use to the signal; it matters to openHitRow and the
    // Intro key.
    connect(m_view, &PageView::pageDoubleClicked, this, &ReportViewer::openRowAt);
    // The filter gives Intro on the pages to openHitRow and lets the window's shortcuts win over
    // the view's own keys.
    m_view->installEventFilter(this);
    connect(m_view, &PageView::zoomChanged, this, &ReportViewer::onZoomChanged);
    connect(m_search, &PageSearch::found, this, [this](int page, int occurrence, int occurrences) {
        // The hit is remembered so the next F3 continues after it, and so openHitRow knows which
        // row Ctrl+Intro opens.
        m_hitPage = page;
        m_hitOccurrence = occurrence;
        m_view->goToPage(page);
        m_view->setMarkedPage(page, m_run->textHit(page, m_searchTerm, occurrence));
        // Shown one-based: page index 4, occurrence 1 of 3 reads "página 5, coincidencia 2 de 3";
        // with a single occurrence on the page only the page is named.
        const QString where = occurrences > 1
                                  ? QStringLiteral("«%1»: página %2, coincidencia %3 de %4 en esa página.")
                                        .arg(m_searchTerm)
                                        .arg(page + 1)
                                        .arg(occurrence + 1)
                                        .arg(occurrences)
                                  : QStringLiteral("«%1»: página %2.").arg(m_searchTerm).arg(page + 1);
        statusBar()->showMessage(where, 10000);
        Q_EMIT searchFinished(page);
    });
    connect(m_search, &PageSearch::notFound, this, [this] {
        // Forgetting the hit makes the next search start over on the page shown and disables
        // opening the hit row.
        m_hitPage = -1;
        m_hitOccurrence = -1;
        m_view->setMarkedPage(-1);
        QPalette palette = m_searchBox->palette();
        // The same pink as the incomplete bar; textChanged puts the default palette back as soon
        // as the term is edited.
        palette.setColor(QPalette::Base, QColor(0xfc, 0xe8, 0xe6));
        m_searchBox->setPalette(palette);
        // While the layout still runs only the ready pages were searched, so the message says the
        // text may still appear later.
        const QString text =
            m_layingOut ? QStringLiteral("No se encontró «%1» en las páginas preparadas hasta ahora.")
                              .arg(m_searchTerm)
                        : QStringLiteral("No se encontró «%1».").arg(m_searchTerm);
        statusBar()->showMessage(text, 10000);
        Q_EMIT searchFinished(-1);
    });
    connect(m_search, &PageSearch::searching, this, [this](int page) {
        // No timeout: each page searched replaces the message, and found or notFound replaces the
        // last one.
        statusBar()->showMessage(QStringLiteral("Buscando «%1»… página %2").arg(m_searchTerm).arg(page + 1));
    });

    // About the width of a page at its real size, and most of the screen's height.
    if (const QScreen* screen = this->screen()) {
        // Points are 1/72 inch, so the paper width in pixels is points × dpi / 72. Example: 595
        // points at 96 dpi gives 793; 793 + 80 = 873, above the 720 floor and below 90 % of a
        // 1920-pixel-wide screen (1728), so the window is 873 wide. Without a screen the default
        // size stays.
        const QRect available = screen->availableGeometry();
        const QSizeF paper = m_run->pageLayout().fullRect(QPageLayout::Point).size();
        const int pageWidth = int(paper.width() * logicalDpiX() / 72.0);
        resize(std::min(available.width() * 9 / 10, std::max(720, pageWidth + 80)),
               available.height() * 9 / 10);
    }

    // Set before updatePageBox so the page count reads "…" from the start.
    m_layingOut = true;
    m_view->setPlaceholderText(QStringLiteral("Preparando el informe…"));
    setLayoutStatus(QStringLiteral("Preparando página 1…"));
    updatePageBox();
    updateActions();
    m_view->setFocus();

    // A program that ends with viewers open stops their threads first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_relay->detach();
        m_run->cancel();
        m_run->waitForFinished();
        if (m_exportThread.joinable())
            m_exportThread.join();
    });

    // The callbacks hold their own copy of the relay, so a layout thread that outlives the window
    // still calls a live object. The page index passed to the first callback is not used: the
    // relay only says that pages are ready.
    const std::shared_ptr<ViewerRelay> relay = m_relay;
    m_run->start([relay](int) { relay->pageReady(); },
                 [relay](bool completed, const QString& error) { relay->finished(completed, error); });
}

// Detached first so nothing more is queued to a window being destroyed. The export thread is
// joined before the members go away because the per-supplier export thread reads m_stopExport
// through a pointer.
ReportViewer::~ReportViewer() {
    m_relay->detach();
    m_stopExport = true;
    m_search->cancel();
    m_run->cancel();
    if (m_exportThread.joinable())
        m_exportThread.join();
}

void ReportViewer::buildActions() {
    // `slot` may be a member function or a lambda; connect takes either, with the window as the
    // receiver.
    auto make = [this](const QString& text, const QString& tip, const QList<QKeySequence>& keys, auto slot) {
        auto* action = new QAction(text, this);
        action->setToolTip(tip);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, slot);
        addAction(action); // shortcuts work whether or not a menu or tool bar shows the action
        return action;
    };

    // Home and End work with or without Ctrl; the event filter leaves plain Home and End to a text
    // box that has the focus.
    m_firstAction =
        make(QStringLiteral("&Primera página"), QStringLiteral("Primera página (Inicio)"),
             {QKeySequence(Qt::CTRL | Qt::Key_Home), QKeySequence(Qt::Key_Home)}, &ReportViewer::firstPage);
    m_previousAction = make(QStringLiteral("Página &anterior"), QStringLiteral("Página anterior (RePág)"),
                            {QKeySequence(Qt::Key_PageUp)}, &ReportViewer::previousPage);
    m_nextAction = make(QStringLiteral("Página &siguiente"), QStringLiteral("Página siguiente (AvPág)"),
                        {QKeySequence(Qt::Key_PageDown)}, &ReportViewer::nextPage);
    m_lastAction =
        make(QStringLiteral("Ú&ltima página"), QStringLiteral("Última página (Fin)"),
             {QKeySequence(Qt::CTRL | Qt::Key_End), QKeySequence(Qt::Key_End)}, &ReportViewer::lastPage);
    m_firstAction->setIcon(viewerIcon(ViewerIcon::FirstPage));
    m_previousAction->setIcon(viewerIcon(ViewerIcon::PreviousPage));
    m_nextAction->setIcon(viewerIcon(ViewerIcon::NextPage));
    m_lastAction->setIcon(viewerIcon(ViewerIcon::LastPage));

    // Ctrl+= is taken as well as the platform's zoom-in key, so zooming in also works on the key
    // that carries "=".
    m_zoomInAction = make(QStringLiteral("A&cercar"), QStringLiteral("Acercar (Ctrl++)"),
                          {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                          [this] { m_view->zoomIn(); });
    m_zoomOutAction = make(QStringLiteral("A&lejar"), QStringLiteral("Alejar (Ctrl+-)"),
                           {QKeySequence(QKeySequence::ZoomOut)}, [this] { m_view->zoomOut(); });
    // A fixed zoom of 1.0, which also leaves the fit modes (see PageView::setZoom).
    m_actualSizeAction = make(QStringLiteral("&Tamaño real"), QStringLiteral("Tamaño real (Ctrl+1)"),
                              {QKeySequence(Qt::CTRL | Qt::Key_1)}, [this] { m_view->setZoom(1.0); });
    m_fitWidthAction =
        make(QStringLiteral("Ajustar al &ancho"), QStringLiteral("Ajustar al ancho (Ctrl+2)"),
             {QKeySequence(Qt::CTRL | Qt::Key_2)}, [this] { m_view->setFitMode(PageView::FitMode::Width); });
    m_fitPageAction =
        make(QStringLiteral("&Página completa"), QStringLiteral("Página completa (Ctrl+0)"),
             {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { m_view->setFitMode(PageView::FitMode::Page); });
    m_zoomInAction->setIcon(viewerIcon(ViewerIcon::ZoomIn));
    m_zoomOutAction->setIcon(viewerIcon(ViewerIcon::ZoomOut));
    m_fitWidthAction->setIcon(viewerIcon(ViewerIcon::FitWidth));
    m_fitPageAction->setIcon(viewerIcon(ViewerIcon::FitPage));
    // Checkable only to show the fit mode in force; updateActions sets the check from the view
    // rather than from the click.
    m_fitWidthAction->setCheckable(true);
    m_fitPageAction->setCheckable(true);

    m_findAction = make(QStringLiteral("&Buscar…"), QStringLiteral("Buscar en el informe (Ctrl+F)"),
                        {QKeySequence(QKeySequence::Find)}, [this] {
                            // Finding works through the search box in the tool bar; the text is
                            // selected so typing replaces the last term.
                            m_searchBox->setFocus(Qt::ShortcutFocusReason);
                            m_searchBox->selectAll();
                        });
    // Intro in the search box also calls findNext.
    m_findNextAction = make(QStringLiteral("Buscar &siguiente"), QStringLiteral("Buscar siguiente (F3)"),
                            {QKeySequence(Qt::Key_F3)}, &ReportViewer::findNext);
    m_findPreviousAction =
        make(QStringLiteral("Buscar &anterior"), QStringLiteral("Buscar anterior (Mayús+F3)"),
             {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, &ReportViewer::findPrevious);
    m_findNextAction->setIcon(viewerIcon(ViewerIcon::FindNext));
    m_findPreviousAction->setIcon(viewerIcon(ViewerIcon::FindPrevious));

    m_printAction = make(QStringLiteral("&Imprimir…"), QStringLiteral("Imprimir el informe (Ctrl+P)"),
                         {QKeySequence(QKeySequence::Print)}, &ReportViewer::print);
    m_printAction->setIcon(viewerIcon(ViewerIcon::Print));
    // The Exportar tool button triggers this same action when clicked.
    m_exportPdfAction =
        make(QStringLiteral("Exportar a &PDF…"), QStringLiteral("Exportar el informe a PDF (Ctrl+E)"),
             {QKeySequence(Qt::CTRL | Qt::Key_E)}, [this] { exportReport(QStringLiteral("pdf")); });
    m_exportPdfAction->setIcon(viewerIcon(ViewerIcon::Export));
    m_exportXlsxAction =
        make(QStringLiteral("Exportar a &Excel…"), QStringLiteral("Exportar el informe a Excel"), {},
             [this] { exportReport(QStringLiteral("xlsx")); });
    // The only action that asks for the plain-table Excel filter.
    m_exportPlainXlsxAction = make(
        QStringLiteral("Exportar a Excel (&tabla simple)…"),
        QStringLiteral(
            "Exportar las filas del informe a Excel como una tabla simple, sin encabezado ni subtotales"),
        {}, [this] { exportReport(QStringLiteral("xlsx"), true); });
    m_exportCsvAction = make(QStringLiteral("Exportar a C&SV…"), QStringLiteral("Exportar el informe a CSV"),
                             {}, [this] { exportReport(QStringLiteral("csv")); });
    m_exportPerSupplierAction =
        make(QStringLiteral("Exportar por p&roveedor…"),
             QStringLiteral("Un PDF por proveedor, con sus filas, en la carpeta que elija"), {},
             &ReportViewer::exportPerSupplier);
    // Return and the keypad's Enter both count; plain Intro on the pages is handled in
    // eventFilter.
    m_openHitAction = make(QStringLiteral("Abrir la &orden de la coincidencia"),
                           QStringLiteral("Abrir la orden de la fila de la coincidencia (Ctrl+Intro)"),
                           {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
                           &ReportViewer::openHitRow);

    // Esc never stops the layout: a report of thousands of pages is not lost to a key pressed to
    // leave a box; the layout has a button of its own. In the search box Esc first clears the
    // search; from any box of the tool bar it goes back to the pages; from the pages it closes.
    m_escapeAction = make(QStringLiteral("Volver"), QString(), {QKeySequence(Qt::Key_Escape)}, [this] {
        // Decides by where the focus is, so one key means clear, back to the pages or close.
        QWidget* focus = QApplication::focusWidget();
        // Clearing fires textChanged, which also cancels a running search and drops the
        // highlighted hit.
        if (focus == m_searchBox && !m_searchBox->text().isEmpty()) {
            m_searchBox->clear();
            statusBar()->clearMessage();
            return;
        }
        // A box inside this window but outside the view, such as the page or zoom box; focus on
        // the view or inside it falls through to closing.
        if (focus && focus != m_view && isAncestorOf(focus) && !m_view->isAncestorOf(focus)) {
            m_view->setFocus(Qt::ShortcutFocusReason);
            return;
        }
        // closeEvent may keep the window alive while an export finishes.
        close();
    });
    // The window's own close slot, so the same closeEvent rules apply as for the title bar button.
    m_closeAction = make(QStringLiteral("&Cerrar"), QStringLiteral("Cerrar la vista previa (Ctrl+W)"),
                         {QKeySequence(QKeySequence::Close)}, &QWidget::close);
}

void ReportViewer::buildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Vista previa"));
    bar->setObjectName(QStringLiteral("viewerToolBar"));
    // Fixed in place: setMinimumWidth below relies on the bar's width staying in the window.
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(20, 20));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    bar->addAction(m_printAction);
    addExportButton(bar);
    bar->addSeparator();

    bar->addAction(m_firstAction);
    bar->addAction(m_previousAction);
    addPageBox(bar);
    bar->addAction(m_nextAction);
    bar->addAction(m_lastAction);
    bar->addSeparator();

    bar->addAction(m_zoomOutAction);
    addZoomBox(bar);
    bar->addAction(m_zoomInAction);
    bar->addAction(m_fitWidthAction);
    bar->addAction(m_fitPageAction);
    bar->addSeparator();

    addSearchBox(bar);
    // The zoom box's line edit gets the filter too, because while the text is edited the keys
    // arrive there rather than at the combo box. This runs after addSearchBox, which creates
    // m_searchBox.
    for (QWidget* box :
         std::initializer_list<QWidget*>{m_pageBox, m_zoomBox, m_zoomBox->lineEdit(), m_searchBox})
        box->installEventFilter(this);
    bar->addAction(m_findPreviousAction);
    bar->addAction(m_findNextAction);
    // Narrower than the tool bar, its last boxes would hide behind the overflow arrow, where the
    // keys that focus them cannot reach them.
    setMinimumWidth(bar->sizeHint().width() + 8);
}

void ReportViewer::addExportButton(QToolBar* bar) {
    // "Exportar" exports to PDF; the arrow beside it offers the other kinds.
    auto* exportButton = new QToolButton(bar);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    exportButton->setText(QStringLiteral("Exportar"));
    exportButton->setIcon(viewerIcon(ViewerIcon::Export));
    exportButton->setToolTip(QStringLiteral("Exportar el informe a PDF, Excel o CSV (Ctrl+E)"));
    // The menu is parented to the button and deleted with it.
    auto* exportMenu = new QMenu(exportButton);
    exportMenu->addAction(m_exportPdfAction);
    exportMenu->addAction(m_exportXlsxAction);
    exportMenu->addAction(m_exportPlainXlsxAction);
    exportMenu->addAction(m_exportCsvAction);
    exportMenu->addSeparator();
    exportMenu->addAction(m_exportPerSupplierAction);
    exportButton->setMenu(exportMenu);
    // In this mode the main part of the button emits clicked and only the arrow opens the menu.
    exportButton->setPopupMode(QToolButton::MenuButtonPopup);
    // So a click exports to PDF, exactly as Ctrl+E does.
    connect(exportButton, &QToolButton::clicked, m_exportPdfAction, &QAction::trigger);
    // The button follows the PDF action, which updateActions disables during an export or for an
    // incomplete report. The menu's entries follow their own actions.
    connect(m_exportPdfAction, &QAction::enabledChanged, exportButton, &QWidget::setEnabled);
    bar->addWidget(exportButton);
}

void ReportViewer::addPageBox(QToolBar* bar) {
    auto* pageArea = new QWidget(bar);
    // Fixed width, so the boxes after it do not move as the count label changes.
    pageArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* pageLayout = new QHBoxLayout(pageArea);
    pageLayout->setContentsMargins(6, 0, 6, 0);
    pageLayout->setSpacing(6);
    // With the buddy below, Alt+G puts the focus in the page box, as Ctrl+G does.
    auto* pageLabel = new QLabel(QStringLiteral("Pá&gina"), pageArea);
    m_pageBox = new QLineEdit(pageArea);
    m_pageBox->setObjectName(QStringLiteral("pageBox"));
    m_pageBox->setAccessibleName(QStringLiteral("Número de página"));
    m_pageBox->setAlignment(Qt::AlignRight);
    // Digits only; a number out of range is refused on Intro, with the box put back as it was.
    m_pageBox->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), m_pageBox));
    // Room for six digits plus some padding.
    m_pageBox->setFixedWidth(m_pageBox->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    m_pageBox->setToolTip(QStringLiteral("Escriba un número de página y pulse Intro (Ctrl+G)"));
    pageLabel->setBuddy(m_pageBox);
    m_pageCountLabel = new QLabel(pageArea);
    m_pageCountLabel->setObjectName(QStringLiteral("pageCountLabel"));
    // Fixed to fit "de 000000", so the tool bar does not shift as the count goes from "…" to the
    // total.
    m_pageCountLabel->setFixedWidth(
        m_pageCountLabel->fontMetrics().horizontalAdvance(QStringLiteral("de 000000")));
    pageLayout->addWidget(pageLabel);
    pageLayout->addWidget(m_pageBox);
    pageLayout->addWidget(m_pageCountLabel);
    bar->addWidget(pageArea);
    connect(m_pageBox, &QLineEdit::returnPressed, this, &ReportViewer::onPageBoxEntered);
    // In no menu or tool bar; adding it to the window is what makes Ctrl+G work. Being enabled, it
    // also takes part in the ShortcutOverride check in eventFilter.
    auto* goToAction = new QAction(this);
    goToAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(goToAction, &QAction::triggered, this, [this] {
        m_pageBox->setFocus(Qt::ShortcutFocusReason);
        m_pageBox->selectAll();
    });
    addAction(goToAction);
}

void ReportViewer::addZoomBox(QToolBar* bar) {
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    m_zoomBox->setAccessibleName(QStringLiteral("Zoom"));
    m_zoomBox->setEditable(true);
    // Typed text is never added as a new item; onZoomTextEntered reads it instead.
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->setToolTip(QStringLiteral("Zoom: elija o escriba un porcentaje"));
    for (int percent : ZoomPercents)
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    m_zoomBox->addItem(QStringLiteral("Ajustar al ancho"), -1.0);
    m_zoomBox->addItem(QStringLiteral("Página completa"), -2.0);
    m_zoomBox->setMinimumContentsLength(7);
    m_zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Fixed at the width that seven characters and the arrow need, so the bar does not change
    // width as the text changes.
    m_zoomBox->setFixedWidth(m_zoomBox->sizeHint().width());
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        // The marks are stored exactly, so the == comparisons below are reliable.
        const double value = m_zoomBox->itemData(index).toDouble();
        if (value == -1.0)
            m_view->setFitMode(PageView::FitMode::Width);
        else if (value == -2.0)
            m_view->setFitMode(PageView::FitMode::Page);
        else if (value > 0)
            m_view->setZoom(value);
        // Called directly so the box shows the resulting percent and the fit checks are updated
        // whether or not the view signals a change.
        onZoomChanged(m_view->zoom());
    });
    // A typed zoom takes effect only on Intro.
    connect(m_zoomBox->lineEdit(), &QLineEdit::returnPressed, this, &ReportViewer::onZoomTextEntered);
    bar->addWidget(m_zoomBox);
}

void ReportViewer::addSearchBox(QToolBar* bar) {
    m_searchBox = new QLineEdit(bar);
    m_searchBox->setObjectName(QStringLiteral("searchBox"));
    m_searchBox->setAccessibleName(QStringLiteral("Buscar en el informe"));
    m_searchBox->setPlaceholderText(QStringLiteral("Buscar en el informe"));
    m_searchBox->setClearButtonEnabled(true);
    m_searchBox->setToolTip(QStringLiteral("Buscar en el informe (Ctrl+F); Intro o F3 busca la siguiente"));
    // Room for about eighteen characters of a term.
    m_searchBox->setMinimumWidth(m_searchBox->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 18);
    connect(m_searchBox, &QLineEdit::returnPressed, this, &ReportViewer::findNext);
    connect(m_searchBox, &QLineEdit::textChanged, this, [this] {
        // Any edit drops the running search and the hit, so the next F3 starts over with the new
        // term instead of continuing from an old occurrence.
        m_search->cancel();
        m_hitPage = -1;
        m_hitOccurrence = -1;
        m_view->setMarkedPage(-1);
        // Removes the pink of a failed search.
        m_searchBox->setPalette(QPalette());
    });
    bar->addWidget(m_searchBox);
}

bool ReportViewer::eventFilter(QObject* watched, QEvent* event) {
    // Intro on the pages opens the order of the row the search hit is on.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only plain Intro; the key is consumed only when openHitRow opened a row, otherwise the
        // view handles it as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && openHitRow())
            return true;
    }
    // A text box takes Ctrl+F, Ctrl+E and others as editing keys of its own; in this window they are
    // the window's commands wherever the focus is. Inicio and Fin stay with the box.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The pressed key as a one-key sequence; shortcuts of more than one key never compare
        // equal to it.
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* action : actions()) {
            // Disabled actions leave the key to the widget, so Ctrl+E during an export stays an
            // editing key in a text box.
            if (!action->isEnabled())
                continue;
            for (const QKeySequence& shortcut : action->shortcuts()) {
                const Qt::Key k = shortcut[0].key();
                // Home and End are checked by their key alone, so Ctrl+Home and Ctrl+End also stay
                // with a box that has the focus.
                if (shortcut == pressed && k != Qt::Key_Home && k != Qt::Key_End) {
                    // An ignored ShortcutOverride tells Qt the widget does not want the key, so it
                    // goes to the shortcut; returning true keeps the widget from accepting it.
                    event->ignore();
                    return true;
                }
            }
        }
    }
    // Every other event goes its usual way.
    return QMainWindow::eventFilter(watched, event);
}

// The menus use the same actions as the tool bar, so updateActions controls both at once.
void ReportViewer::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Archivo"));
    file->addAction(m_printAction);
    file->addSeparator();
    file->addAction(m_exportPdfAction);
    file->addAction(m_exportXlsxAction);
    file->addAction(m_exportPlainXlsxAction);
    file->addAction(m_exportCsvAction);
    file->addAction(m_exportPerSupplierAction);
    file->addSeparator();
    file->addAction(m_closeAction);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&Ver"));
    view->addAction(m_zoomInAction);
    view->addAction(m_zoomOutAction);
    view->addSeparator();
    view->addAction(m_actualSizeAction);
    view->addAction(m_fitWidthAction);
    view->addAction(m_fitPageAction);

    QMenu* go = menuBar()->addMenu(QStringLiteral("&Ir"));
    go->addAction(m_firstAction);
    go->addAction(m_previousAction);
    go->addAction(m_nextAction);
    go->addAction(m_lastAction);

    QMenu* find = menuBar()->addMenu(QStringLiteral("&Buscar"));
    find->addAction(m_findAction);
    find->addAction(m_findNextAction);
    find->addAction(m_findPreviousAction);
    find->addSeparator();
    find->addAction(m_openHitAction);
}

void ReportViewer::buildStatusBar() {
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusBar()->addWidget(m_statusLabel, 1);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 makes the bar a busy indicator.
    m_progress->setRange(0, 0); // how many pages there will be is not known until the end
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(140);
    m_progress->setMaximumHeight(14);
    statusBar()->addPermanentWidget(m_progress);
    m_cancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setToolTip(QStringLiteral("Dejar de preparar páginas; las ya preparadas se pueden leer"));
    // Tab focus only: clicking it leaves the focus where it was, so the keys keep going to the
    // pages.
    m_cancelButton->setFocusPolicy(Qt::TabFocus);
    connect(m_cancelButton, &QPushButton::clicked, this, &ReportViewer::cancelLayout);
    statusBar()->addPermanentWidget(m_cancelButton);
}

void ReportViewer::setLayoutStatus(const QString& text) {
    // Both statuses share one label: layout text, then the export text after a separator when
    // there is one, e.g. "120 páginas   ·   El informe se guardó en …".
    m_layoutStatus = text;
    m_statusLabel->setText(m_exportStatus.isEmpty() ? text
                                                    : text + QStringLiteral("   ·   ") + m_exportStatus);
}

void ReportViewer::setExportStatus(const QString& text) {
    // The label is rebuilt through setLayoutStatus with the layout text it already shows.
    m_exportStatus = text;
    setLayoutStatus(m_layoutStatus);
}

QString ReportViewer::pageCountText() const {
    // Three cases: the total, known only once the layout completed; "…" while pages are still
    // coming; otherwise, after a cancel or a failure, the pages there are.
    if (m_pageCount >= 0)
        return QString::number(m_pageCount);
    if (m_layingOut)
        return QStringLiteral("…");
    return QString::number(m_pagesReady);
}

void ReportViewer::updatePageBox() {
    // Leaves a number being typed alone: the box is rewritten only when it lacks the focus or has
    // not been edited. With no page ready it is empty.
    if (!m_pageBox->hasFocus() || !m_pageBox->isModified()) {
        m_pageBox->setText(m_pagesReady > 0 ? QString::number(m_view->currentPage() + 1) : QString());
        m_pageBox->setModified(false);
    }
    m_pageCountLabel->setText(QStringLiteral("de %1").arg(pageCountText()));
}

void ReportViewer::updateActions() {
    // Every command's state is derived here from the window's flags and counts, so any change to
    // them must end with a call to this.
    const int current = m_view->currentPage();
    const bool any = m_pagesReady > 0;
    // First and previous share one rule, next and last another. Example: three pages ready and
    // page 3 shown (index 2) disables next and last; when a fourth page arrives they are enabled
    // again.
    m_firstAction->setEnabled(any && current > 0);
    m_previousAction->setEnabled(any && current > 0);
    m_nextAction->setEnabled(any && current < m_pagesReady - 1);
    m_lastAction->setEnabled(any && current < m_pagesReady - 1);
    m_pageBox->setEnabled(any);
    // Printing draws the laid-out pages, so it waits for the layout; an export reads the database
    // again and can start at any time, one at a time.
    // A report that stopped short is shown, never printed or exported as if it were whole.
    const bool whole = m_incomplete.isEmpty();
    m_printAction->setEnabled(any && !m_layingOut && whole);
    for (QAction* a : {m_exportPdfAction, m_exportXlsxAction, m_exportPlainXlsxAction, m_exportCsvAction})
        a->setEnabled(!m_exporting && whole);
    // Per-supplier export also needs rows that carry a supplier.
    m_exportPerSupplierAction->setEnabled(!m_exporting && whole && m_run->rowsCarrySupplier());
    // A hit on a page not ready, or no hit (−1), leaves opening disabled.
    m_openHitAction->setEnabled(m_hitPage >= 0 && m_hitPage < m_pagesReady);
    for (QAction* a : {m_findAction, m_findNextAction, m_findPreviousAction})
        a->setEnabled(any);
    m_fitWidthAction->setChecked(m_view->fitMode() == PageView::FitMode::Width);
    m_fitPageAction->setChecked(m_view->fitMode() == PageView::FitMode::Page);
    // The busy bar is shown for the layout or an export; the cancel button only for the layout,
    // and it stays disabled from the first click until the layout ends.
    m_progress->setVisible(m_layingOut || m_exporting);
    m_cancelButton->setVisible(m_layingOut);
    m_cancelButton->setEnabled(m_layingOut && !m_cancelling);
}

void ReportViewer::onPagesReady() {
    // Cleared before the count is read; see pageNoticeTaken.
    m_relay->pageNoticeTaken();
    const int ready = m_run->pagesReady();
    // A notice can arrive after onLayoutFinished already read the final count, or carry no new
    // page; then nothing changes.
    if (ready == m_pagesReady)
        return;
    m_pagesReady = ready;
    m_view->setPageCount(ready);
    if (m_layingOut && !m_cancelling)
        setLayoutStatus(QStringLiteral("Preparando página %1…").arg(ready + 1));
    updatePageBox();
    updateActions();
}

void ReportViewer::onLayoutFinished(bool completed, const QString& error) {
    m_relay->pageNoticeTaken();
    // Read again here, because a page notice may still be waiting in the queue.
    m_pagesReady = m_run->pagesReady();
    m_view->setPageCount(m_pagesReady);
    // Without pages the view shows nothing, not "Preparando…".
    m_view->setPlaceholderText(QString());
    m_layingOut = false;
    // Kept before clearing: a user cancel that left no page closes the window below.
    const bool cancelled = m_cancelling;
    m_cancelling = false;
    // Four outcomes: complete; failed after some pages; failed with none; stopped without an
    // error.
    if (completed) {
        m_pageCount = m_run->pageCount();
        // The pages already drawn carry the old footers, so they are drawn again.
        m_view->invalidatePages(); // the footers now say "de M"
        setLayoutStatus(pagesText(m_pageCount));
    } else if (!error.isEmpty() && m_pagesReady > 0) {
        // The pages already shown stay to be read, marked as part of a report that did not finish.
        m_incomplete = error;
        m_incompleteBar->setText(
            QStringLiteral("El informe está incompleto: solo se muestran %1. %2 No se puede imprimir ni "
                           "exportar.")
                .arg(pagesText(m_pagesReady), error));
        m_incompleteBar->show();
        setLayoutStatus(QStringLiteral("El informe está incompleto: %1.").arg(pagesText(m_pagesReady)));
    } else if (!error.isEmpty()) {
        // The message box closes the window once it is dismissed.
        setLayoutStatus(QStringLiteral("El informe no se pudo preparar."));
        // With no page to show, the window has nothing to offer once the user has read why.
        showError(error, true);
    } else {
        // Also the path of a layout that stopped without an error when no cancel was asked; only a
        // user cancel with no page closes the window.
        setLayoutStatus(QStringLiteral("Preparación cancelada: %1 preparadas.").arg(pagesText(m_pagesReady)));
        if (m_pagesReady == 0 && cancelled)
            close();
    }
    updatePageBox();
    updateActions();
    // `completed` tells listeners whether the full report was laid out.
    Q_EMIT layoutFinished(completed);
}

void ReportViewer::showError(const QString& text, bool closeAfter) {
    // Ranges that select no rows are an answer, not a failure.
    const QMessageBox::Icon icon =
        text == report::noDataError().description() ? QMessageBox::Information : QMessageBox::Critical;
    // Informational rather than critical for the no-data error. A hidden window (closing after an
    // export, or not shown yet) gets a box without parent, so the box does not hang on an
    // invisible window; only a box with a parent is window-modal.
    auto* box = new QMessageBox(icon, m_title, text, QMessageBox::Ok, isVisible() ? this : nullptr);
    box->setObjectName(QStringLiteral("viewerMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (box->parent())
        box->setWindowModality(Qt::WindowModal);
    if (closeAfter)
        connect(box, &QMessageBox::finished, this, &QWidget::close);
    // open() does not block, unlike exec(); the box deletes itself when closed.
    box->open();
}

void ReportViewer::onCurrentPageChanged(int) {
    updatePageBox();
    updateActions();
}

void ReportViewer::onZoomChanged(double zoom) {
    // Leaves alone a percent the user is still typing.
    if (!m_zoomBox->lineEdit()->hasFocus())
        m_zoomBox->setEditText(zoomText(zoom));
    updateActions();
}

void ReportViewer::onZoomTextEntered() {
    QString text = m_zoomBox->currentText();
    text.remove(QLatin1Char('%'));
    // The text without "%" is read by readUserNumber; a positive result becomes the zoom, e.g.
    // "150" gives 1.5. The view clamps it, so "1000" ends as 4.0 and the box then reads "400 %".
    const std::optional<double> percent = readUserNumber(text);
    if (percent && *percent > 0)
        m_view->setZoom(*percent / 100.0);
    else
        QApplication::beep();
    // In every case the box ends showing the zoom actually in force, selected for the next entry.
    m_zoomBox->setEditText(zoomText(m_view->zoom()));
    m_zoomBox->lineEdit()->selectAll();
}

void ReportViewer::onPageBoxEntered() {
    bool ok = false;
    // An empty box fails the conversion, so ok is false.
    const int number = m_pageBox->text().toInt(&ok);
    if (ok && number >= 1 && number <= m_pagesReady) {
        goToPage(number - 1);
    } else {
        // Example: 12 pages ready, layout running, 20 typed: the status says page 20 is not ready
        // yet, a beep sounds and the box goes back to the current page.
        if (ok && number > m_pagesReady && m_layingOut)
            statusBar()->showMessage(QStringLiteral("La página %1 todavía no está preparada.").arg(number),
                                     5000);
        QApplication::beep();
    }
    // Marked unedited so updatePageBox puts back the current page even while the box has the
    // focus.
    m_pageBox->setModified(false);
    updatePageBox();
    m_pageBox->selectAll();
}

void ReportViewer::firstPage() {
    goToPage(0);
}
void ReportViewer::previousPage() {
    // On the first page this asks for −1, which goToPage clamps to 0.
    goToPage(m_view->currentPage() - 1);
}
void ReportViewer::nextPage() {
    goToPage(m_view->currentPage() + 1);
}
void ReportViewer::lastPage() {
    // The last page ready, not the last of the report while the layout is running.
    goToPage(m_pagesReady - 1);
}

void ReportViewer::goToPage(int index) {
    // Needed before the clamp: with no pages its upper bound would be −1, below the lower one,
    // which std::clamp does not allow.
    if (m_pagesReady == 0)
        return;
    m_view->goToPage(std::clamp(index, 0, m_pagesReady - 1));
    updatePageBox();
    updateActions();
}

void ReportViewer::findNext() {
    startSearch(true);
}
void ReportViewer::findPrevious() {
    startSearch(false);
}

void ReportViewer::startSearch(bool forward) {
    // Spaces around the term are ignored, and the trimmed term is what is compared and searched.
    const QString term = m_searchBox->text().trimmed();
    if (term.isEmpty()) {
        m_searchBox->setFocus(Qt::ShortcutFocusReason);
        statusBar()->showMessage(QStringLiteral("Escriba el texto que desea buscar."), 5000);
        return;
    }
    // Nothing laid out yet, nothing to search.
    if (m_pagesReady == 0)
        return;
    int page = m_view->currentPage();
    // On the page shown, a forward search starts from PageSearch::BeforeFirst and a backward one
    // from AfterLast.
    int occurrence = forward ? PageSearch::BeforeFirst : PageSearch::AfterLast;
    // Going on from the hit shown: the next one after it (or the one before).
    // When the user has moved to another page since, the search starts over on the page shown.
    if (term.compare(m_searchTerm, Qt::CaseInsensitive) == 0 && m_hitPage == page)
        occurrence = m_hitOccurrence;
    m_searchTerm = term;
    // Only the pages ready are searched, starting at the page shown.
    m_search->start(term, m_pagesReady, page, occurrence, forward);
}

void ReportViewer::cancelLayout() {
    // A second click, or a call after the layout ended, does nothing; onLayoutFinished clears
    // m_cancelling when the layout stops.
    if (!m_layingOut || m_cancelling)
        return;
    m_cancelling = true;
    m_run->cancel();
    setLayoutStatus(QStringLiteral("Cancelando…"));
    updateActions();
}

bool ReportViewer::printPages(QPrinter& printer, int from, int to) {
    if (!m_incomplete.isEmpty()) {
        showError(QStringLiteral("No se puede imprimir un informe incompleto. %1").arg(m_incomplete));
        return false;
    }
    // Clamped to the pages there are. Example: pages 1 to 999 asked for with 40 ready gives
    // indexes 0 to 39; a range wholly past the ready pages gives from > to and nothing is printed,
    // without a message.
    from = std::max(0, from);
    to = std::min(to, m_pagesReady - 1);
    if (from > to)
        return false;
    // Names the destination in messages: the file for print to file, the printer otherwise.
    const QString where = printer.outputFileName().isEmpty()
                              ? printer.printerName()
                              : QDir::toNativeSeparators(printer.outputFileName());
    QPainter painter;
    if (!painter.begin(&printer)) {
        showError(QStringLiteral("No se pudo empezar a imprimir en %1.").arg(where));
        return false;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The page size in points, to be fitted into the paper's size in device pixels.
    const QSizeF pageSize = m_run->pageLayout().fullRect(QPageLayout::Point).size();
    // With the full page in use, the painter's origin is the paper's corner.
    const QRectF paper(QPointF(0, 0), printer.paperRect(QPrinter::DevicePixel).size());
    // One step per page, so the maximum is to − from + 1; the dialog shows up only for jobs longer
    // than 800 ms.
    QProgressDialog progress(QStringLiteral("Imprimiendo…"), QStringLiteral("Cancelar"), 0, to - from + 1,
                             this);
    progress.setWindowTitle(m_title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(800);
    bool aborted = false;
    for (int index = from; index <= to; ++index) {
        // Every page after the first starts a new sheet; a printer that refuses one aborts the
        // job.
        if (index > from && !printer.newPage()) {
            aborted = true;
            break;
        }
        // Each page is scaled and centred on the paper through fitted.
        m_run->renderPage(index, painter, fitted(pageSize, paper));
        progress.setLabelText(QStringLiteral("Imprimiendo la página %1 de %2…").arg(index + 1).arg(to + 1));
        // For a window-modal progress dialog setValue also processes events, which is how a click
        // on Cancelar is seen before the next page.
        progress.setValue(index - from + 1);
        if (progress.wasCanceled()) {
            // Abandons the job rather than sending what was drawn so far.
            printer.abort();
            aborted = true;
            break;
        }
    }
    // Ended in both cases, before any message.
    painter.end();
    if (aborted) {
        statusBar()->showMessage(QStringLiteral("Se canceló la impresión."), 8000);
        return false;
    }
    // Example: three pages to a printer gives "Se enviaron 3 páginas a …".
    statusBar()->showMessage(QStringLiteral("Se enviaron %1 a %2.").arg(pagesText(to - from + 1), where),
                             8000);
    return true;
}

void ReportViewer::print() {
    // The same conditions under which the action is enabled, checked again for direct calls.
    if (m_pagesReady == 0 || m_layingOut || !m_incomplete.isEmpty())
        return;
    // The printers are looked up here, when asked for, never while the window opens: a print
    // service that does not answer would hold the window.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_title);
    // Full page, so the painter's origin is the paper's corner, as printPages assumes.
    printer.setFullPage(true);
    printer.setPageLayout(m_run->pageLayout());
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Imprimir - %1").arg(m_title));
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
                      QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    // The dialog counts pages from 1, and only pages that are ready.
    dialog.setMinMax(1, m_pagesReady);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return;
    int from = 0;
    int to = m_pagesReady - 1;
    // A fromPage of 0 means no range was entered. A "to" below the "from" prints one page: 5 to 3
    // gives indexes 4 to 4.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage() - 1;
        to = std::max(from, printer.toPage() - 1);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        // The page the view reports as the one being read.
        from = to = m_view->currentPage();
    }
    // A stopped queue takes the job and loses it without a word: tell the user instead.
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(printer.printerName());
        if (!info.isNull() && (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)) {
            showError(QStringLiteral(
                          "La impresora %1 no acepta trabajos en este momento; el informe no se imprimió.")
                          .arg(printer.printerName()));
            return;
        }
    }
    printPages(printer, from, to);
}

void ReportViewer::exportReport(const QString& extension, bool plainExcel) {
    if (m_exporting || !m_incomplete.isEmpty())
        return;
    const QStringList& filters = exportFilters();
    const QString wanted = extension.toLower();
    QString filter = filters.first();
    for (const QString& f : filters)
        if (extensionOfFilter(f) == wanted && (f == PlainExcelFilter) == (plainExcel && wanted == u"xlsx")) {
            filter = f;
            break;
        }

    // The folder to start in: the last export's, else Documents, else home when that is empty or
    // not a folder.
    QString folder = lastExportFolder();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();

    QFileDialog dialog(this, QStringLiteral("Exportar el informe"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filter);
    dialog.setDefaultSuffix(extensionOfFilter(filter));
    dialog.setDirectory(folder);
    // Offers the title as the name, with the ending of the chosen kind.
    dialog.selectFile(QStringLiteral("%1.%2").arg(fileNameFor(m_title), extensionOfFilter(filter)));
    // Changing the kind in the dialog changes the ending added to a bare name. The dialog is the
    // context object, so the connection ends with it.
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString& f) { dialog.setDefaultSuffix(extensionOfFilter(f)); });
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString path = dialog.selectedFiles().first();
    // A name with some other ending gets the ending of the kind chosen.
    if (!isExportExtension(path))
        path += QLatin1Char('.') + extensionOfFilter(dialog.selectedNameFilter());
    // Remembered for the next export from any viewer.
    lastExportFolder() = QFileInfo(path).absolutePath();
    // The Excel layout follows the filter picked in the dialog, not the action that opened it; for
    // PDF and CSV the Report value is passed.
    exportTo(path, dialog.selectedNameFilter() == PlainExcelFilter ? report::ExcelLayout::PlainTable
                                                                   : report::ExcelLayout::Report);
}

void ReportViewer::exportTo(const QString& path, report::ExcelLayout excel) {
    if (m_exporting)
        return;
    if (!m_incomplete.isEmpty()) {
        showError(QStringLiteral("No se puede exportar un informe incompleto. %1").arg(m_incomplete));
        return;
    }
    // The previous export's thread has already reported back; joining it is needed before the
    // assignment, as assigning to a joinable std::thread calls std::terminate.
    if (m_exportThread.joinable())
        m_exportThread.join();
    m_exporting = true;
    setExportStatus(QStringLiteral("Exportando el informe a %1…").arg(QDir::toNativeSeparators(path)));
    updateActions();
    // The thread holds its own copies of the run and the relay and never touches the window; its
    // outcome goes back only through exportDone. A ServiceError keeps its own text, other standard
    // exceptions get a prefix.
    m_exportThread = std::thread([run = m_run, relay = m_relay, path, excel] {
        QString error;
        try {
            run->exportTo(path, excel);
        } catch (const ServiceError& e) {
            error = e.description();
        } catch (const std::exception& e) {
            error =
                QStringLiteral("No se pudo exportar el informe: %1").arg(QString::fromLocal8Bit(e.what()));
        }
        relay->exportDone(path, error);
    });
}

void ReportViewer::onExportFinished(const QString& path, const QString& error) {
    // The thread has already posted this call, so the join waits at most for it to return.
    if (m_exportThread.joinable())
        m_exportThread.join();
    m_exporting = false;
    const QString shown = QDir::toNativeSeparators(path);
    // Set by closeEvent; the window is hidden, so the box has no parent.
    if (m_closeAfterExport) {
        // The window was closed while the file was being written: it goes now, and only a failure
        // is worth a word.
        if (!error.isEmpty()) {
            auto* box = new QMessageBox(QMessageBox::Critical, m_title, error, QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        Q_EMIT exportFinished(path, error);
        // m_exporting is false now, so this close is accepted and the window is deleted.
        close();
        return;
    }
    if (error.isEmpty()) {
        // The outcome stays in the status label, next to the layout status.
        setExportStatus(QStringLiteral("El informe se guardó en %1.").arg(shown));
    } else {
        setExportStatus(QStringLiteral("No se pudo exportar el informe."));
        showError(error);
    }
    updateActions();
    Q_EMIT exportFinished(path, error);
}

void ReportViewer::closeEvent(QCloseEvent* event) {
    // The search stops, an export by supplier is asked to stop, and the layout is cancelled
    // without waiting for it.
    m_search->cancel();
    m_stopExport = true;
    if (m_layingOut) {
        m_cancelling = true;
        m_run->cancel();
    }
    // A PDF, Excel or CSV export gets no stop signal; it runs to its end, and onExportFinished
    // then completes the close.
    if (m_exporting) {
        // The file being written is finished first; the window goes away meanwhile.
        m_closeAfterExport = true;
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

bool ReportViewer::openRowAt(int page, const QPointF& point) {
    // Pages not ready hold no rows.
    if (page < 0 || page >= m_pagesReady)
        return false;
    const std::optional<report::RowArea> row = m_run->rowAt(page, point);
    if (!row)
        return false;
    std::shared_ptr<report::ReportRun> detail;
    {
        // Preparing the detail asks the database once: short, but the user sees it is under way.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor on every way out of the block, including the early return
        // after an error.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        try {
            // Only ServiceError is caught here; the message box says why nothing opened.
            detail = m_run->openRow(*row);
        } catch (const ServiceError& e) {
            showError(e.description());
            return false;
        }
    }
    // A window of its own with no parent: it lives until it is closed, whatever becomes of this
    // one.
    auto* viewer = new ReportViewer(std::move(detail));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    Q_EMIT rowOpened(viewer);
    return true;
}

bool ReportViewer::openHitRow() {
    // The view must still mark the hit's page with a non-empty rectangle, otherwise false lets
    // plain Intro go on to the view.
    if (m_hitPage < 0 || m_view->markedPage() != m_hitPage || m_view->markedHit().isEmpty())
        return false;
    // The centre of the hit's rectangle, in points of the page, picks the row.
    return openRowAt(m_hitPage, m_view->markedHit().center());
}

void ReportViewer::exportPerSupplier() {
    // The same conditions as the action's enabled state, checked again for direct calls.
    if (m_exporting || !m_incomplete.isEmpty() || !m_run->rowsCarrySupplier())
        return;
    // Unlike exportReport, the last folder is checked to still be a folder before it is used.
    QString start = lastExportFolder();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    QFileDialog dialog(this, QStringLiteral("Exportar por proveedor: elija la carpeta"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setDirectory(start);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Exportar aquí"));
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Kept as the start folder for the next export of either kind.
    const QString folder = dialog.selectedFiles().first();
    lastExportFolder() = folder;
    exportPerSupplierTo(folder);
}

void ReportViewer::exportPerSupplierTo(const QString& folder) {
    if (m_exporting)
        return;
    if (!m_incomplete.isEmpty()) {
        showError(QStringLiteral("No se puede exportar un informe incompleto. %1").arg(m_incomplete));
        return;
    }
    // See exportTo: the finished thread is joined before the new one is assigned.
    if (m_exportThread.joinable())
        m_exportThread.join();
    m_exporting = true;
    // Cleared here because closeEvent and earlier cancels leave it set.
    m_stopExport = false;
    m_supplierFiles = 0;
    const QString shown = QDir::toNativeSeparators(folder);
    setExportStatus(QStringLiteral("Exportando un PDF por proveedor a %1…").arg(shown));
    // A busy dialog (range 0 to 0) that neither closes nor resets itself; onSupplierExportFinished
    // closes it, and it then deletes itself.
    m_supplierProgress =
        new QProgressDialog(QStringLiteral("Escribiendo un PDF por proveedor en %1…").arg(shown),
                            QStringLiteral("Cancelar"), 0, 0, this);
    m_supplierProgress->setObjectName(QStringLiteral("supplierProgress"));
    m_supplierProgress->setWindowTitle(QStringLiteral("Exportar por proveedor - %1").arg(m_title));
    m_supplierProgress->setAttribute(Qt::WA_DeleteOnClose);
    m_supplierProgress->setWindowModality(Qt::WindowModal);
    m_supplierProgress->setMinimumDuration(500);
    m_supplierProgress->setAutoClose(false);
    m_supplierProgress->setAutoReset(false);
    // Cancelar only sets the flag; the thread stops when it next reads it, and the dialog stays
    // until the thread reports back.
    connect(m_supplierProgress, &QProgressDialog::canceled, this, [this] { m_stopExport = true; });
    updateActions();
    // The thread reads the window's flag through this pointer, which is why the destructor joins
    // the thread before the window's members go away.
    m_exportThread = std::thread([run = m_run, relay = m_relay, folder, stop = &m_stopExport] {
        QString error;
        int files = 0;
        try {
            // Each written file is counted and reported as it is done; on success the returned
            // count replaces the tally, and if an exception is thrown the tally of files written
            // so far is what is reported.
            files = run->exportPerSupplier(folder, stop, [&](const QString& path) {
                ++files;
                relay->supplierFileWritten(path);
            });
        } catch (const ServiceError& e) {
            error = e.description();
        } catch (const std::exception& e) {
            error =
                QStringLiteral("No se pudo exportar el informe: %1").arg(QString::fromLocal8Bit(e.what()));
        }
        relay->supplierExportDone(folder, files, error);
    });
}

void ReportViewer::onSupplierFileWritten(const QString& path) {
    // The window's own count, only for the progress label; the count in the final report comes
    // from the thread.
    ++m_supplierFiles;
    if (m_supplierProgress)
        m_supplierProgress->setLabelText(
            QStringLiteral("%1 escrito (%2 hasta ahora)…")
                .arg(QFileInfo(path).fileName(), m_supplierFiles == 1
                                                     ? QStringLiteral("1 archivo")
                                                     : QStringLiteral("%1 archivos").arg(m_supplierFiles)));
}

void ReportViewer::onSupplierExportFinished(const QString& folder, int files, const QString& error) {
    if (m_exportThread.joinable())
        m_exportThread.join();
    m_exporting = false;
    // Read after the join; set by Cancelar, by closing or by the destructor.
    const bool stopped = m_stopExport.load();
    if (m_supplierProgress) {
        // The dialog deletes itself on close, so the pointer is dropped at once.
        m_supplierProgress->close();
        m_supplierProgress = nullptr;
    }
    const QString shown = QDir::toNativeSeparators(folder);
    // Example: 1 gives "1 archivo", 7 gives "7 archivos".
    const QString count = files == 1 ? QStringLiteral("1 archivo") : QStringLiteral("%1 archivos").arg(files);
    // As in onExportFinished: the window is hidden and goes now; only a failure gets a box without
    // parent.
    if (m_closeAfterExport) {
        if (!error.isEmpty()) {
            auto* box = new QMessageBox(QMessageBox::Critical, m_title, error, QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        Q_EMIT supplierExportFinished(folder, files, error);
        close();
        return;
    }
    // A failure counts over a cancel; a cancel reports the files already written; a full run also
    // gets a message box.
    if (!error.isEmpty()) {
        setExportStatus(QStringLiteral("No se pudo exportar por proveedor."));
        showError(error);
    } else if (stopped) {
        setExportStatus(QStringLiteral("Exportación por proveedor cancelada: %1 en %2.").arg(count, shown));
    } else {
        const QString text = QStringLiteral("Se escribieron %1, uno por proveedor, en %2.").arg(count, shown);
        setExportStatus(text);
        auto* box = new QMessageBox(QMessageBox::Information, m_title, text, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("viewerMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    }
    updateActions();
    Q_EMIT supplierExportFinished(folder, files, error);
}

ReportEngineImpl::Viewer reportViewerWindows() {
    // Each call opens a new top-level viewer that owns itself and is deleted when closed.
    return [](std::shared_ptr<report::ReportRun> run) {
        auto* viewer = new ReportViewer(std::move(run));
        viewer->show();
        viewer->raise();
        viewer->activateWindow();
    };
}

} // namespace oc
