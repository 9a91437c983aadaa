#pragma once

#include "ReportEngineImpl.h"
#include "ReportOutput.h"

#include <QMainWindow>
#include <QPointF>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QToolBar;

namespace oc {

namespace report {
class ReportRun;
}

class PageSearch;
class PageView;
class ViewerRelay;

// The report on the screen: a window of its own that shows the first page while the rest are still
// being laid out, with page navigation, zoom, text search, printing and export to PDF, Excel and
// CSV. It starts the run it is given and owns it; closing the window stops the layout. Several
// viewers may be open at once, and the window that asked for the report stays usable.
//
// Keys: Inicio/Fin and Ctrl+Inicio/Ctrl+Fin first and last page, RePág/AvPág previous and next page,
// Ctrl++ / Ctrl+- zoom, Ctrl+F the search box, F3 / Mayús+F3 next and previous hit, Ctrl+P print,
// Ctrl+E export, Esc clears the search box, leaves a box of the tool bar and, from the pages, closes
// the window. Only the "Cancelar" button stops the layout. The caption names the report and its
// ranges.
//
// A row that stands for a voucher (an order; the invoice in the CORE report) opens its detail, the
// voucher's lines, in a viewer of its own: by a double click, or by Intro on the pages (Ctrl+Intro
// anywhere) when a search hit is on such a row. The pointer is a pointing hand over those rows.
class ReportViewer : public QMainWindow {
    Q_OBJECT
public:
    // Starts `run` at once. The window deletes itself when closed.
    explicit ReportViewer(std::shared_ptr<report::ReportRun> run, QWidget* parent = nullptr);
    ~ReportViewer() override;

    PageView* pageView() const { return m_view; }
    const std::shared_ptr<report::ReportRun>& run() const { return m_run; }
    // Pages laid out so far, and whether the layout is still going on.
    int pagesReady() const { return m_pagesReady; }
    bool isLayingOut() const { return m_layingOut; }
    bool isExporting() const { return m_exporting; }
    // Why the layout stopped short when the report's rows could not all be read: the pages shown
    // are then only part of the report, and it is neither printed nor exported. Empty otherwise.
    QString incompleteReason() const { return m_incomplete; }

    // Prints pages `from` to `to` (0-based, both included, within the pages laid out) on a printer
    // already set up, each page fitted to the paper. Tells the user and returns false when the
    // printer cannot start.
    bool printPages(QPrinter& printer, int from, int to);

public Q_SLOTS:
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    void goToPage(int index);
    void findNext();
    void findPrevious();
    void cancelLayout();
    // Asks for a printer and prints.
    void print();
    // Asks for a folder and writes one PDF per supplier there.
    void exportPerSupplier();
    // Writes one PDF per supplier into `folder` on a thread of its own, behind a progress window
    // that can stop it; says how many files were written and where.
    void exportPerSupplierTo(const QString& folder);
    // Opens the voucher of the row at `point` (points of page `page`) in a new viewer; false when
    // no row that opens one is there.
    bool openRowAt(int page, const QPointF& point);
    // Opens the voucher of the row the search hit shown is on; false when there is none.
    bool openHitRow();
    // Asks for a file name and exports; the filter offered first is the one for `extension` (for
    // "xlsx", the plain table's when `plainExcel`). Excel is written in the report's shape unless
    // the plain table's filter is the one chosen.
    void exportReport(const QString& extension = QStringLiteral("pdf"), bool plainExcel = false);
    // Writes the report to `path` (PDF, Excel laid out as `excel` says, or CSV, by extension) on a
    // thread of its own; the window stays usable and says how it went.
    void exportTo(const QString& path, report::ExcelLayout excel = report::ExcelLayout::Report);

Q_SIGNALS:
    // The layout ended: completed, cancelled or failed.
    void layoutFinished(bool completed);
    // An export ended; `error` is empty when the file was written.
    void exportFinished(const QString& path, const QString& error);
    // A search ended; `page` is the page of the hit, -1 when there was none.
    void searchFinished(int page);
    // A row's voucher opened in `viewer`, a window of its own.
    void rowOpened(ReportViewer* viewer);
    // The files per supplier are written: `files` of them into `folder`; `error` empty when all
    // went well.
    void supplierExportFinished(const QString& folder, int files, const QString& error);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ViewerRelay;

    void buildActions();
    void buildToolBar();
    void addExportButton(QToolBar* bar);
    void addPageBox(QToolBar* bar);
    void addZoomBox(QToolBar* bar);
    void addSearchBox(QToolBar* bar);
    void buildMenus();
    void buildStatusBar();
    void onPagesReady();
    void onLayoutFinished(bool completed, const QString& error);
    void onExportFinished(const QString& path, const QString& error);
    void onSupplierFileWritten(const QString& path);
    void onSupplierExportFinished(const QString& folder, int files, const QString& error);
    void onCurrentPageChanged(int index);
    void onZoomChanged(double zoom);
    void onZoomTextEntered();
    void onPageBoxEntered();
    void startSearch(bool forward);
    void updatePageBox();
    void updateActions();
    void showError(const QString& text, bool closeAfter = false);
    QString pageCountText() const;
    // The status line: how the layout goes, then how the export went.
    void setLayoutStatus(const QString& text);
    void setExportStatus(const QString& text);

    std::shared_ptr<report::ReportRun> m_run;
    std::shared_ptr<ViewerRelay> m_relay;
    QString m_title;
    QString m_layoutStatus;
    QString m_exportStatus;
    int m_pagesReady = 0;
    int m_pageCount = -1; // known once the layout completes
    bool m_layingOut = false;
    bool m_cancelling = false;
    bool m_exporting = false;
    bool m_closeAfterExport = false;
    QString m_incomplete;
    QLabel* m_incompleteBar = nullptr;
    std::thread m_exportThread;
    std::atomic<bool> m_stopExport{false};
    QProgressDialog* m_supplierProgress = nullptr;
    int m_supplierFiles = 0;

    PageView* m_view = nullptr;
    PageSearch* m_search = nullptr;
    QString m_searchTerm;
    int m_hitPage = -1;
    int m_hitOccurrence = -1;

    QLineEdit* m_pageBox = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLineEdit* m_searchBox = nullptr;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelButton = nullptr;

    QAction* m_firstAction = nullptr;
    QAction* m_previousAction = nullptr;
    QAction* m_nextAction = nullptr;
    QAction* m_lastAction = nullptr;
    QAction* m_zoomInAction = nullptr;
    QAction* m_zoomOutAction = nullptr;
    QAction* m_actualSizeAction = nullptr;
    QAction* m_fitWidthAction = nullptr;
    QAction* m_fitPageAction = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_findNextAction = nullptr;
    QAction* m_findPreviousAction = nullptr;
    QAction* m_printAction = nullptr;
    QAction* m_exportPdfAction = nullptr;
    QAction* m_exportXlsxAction = nullptr;
    QAction* m_exportPlainXlsxAction = nullptr;
    QAction* m_exportCsvAction = nullptr;
    QAction* m_exportPerSupplierAction = nullptr;
    QAction* m_openHitAction = nullptr;
    QAction* m_escapeAction = nullptr;
    QAction* m_closeAction = nullptr;
};

// What the report engine is given to show a report on the screen: every report sent there opens in
// a ReportViewer of its own. The window program hands it to the engine when it wires the services.
ReportEngineImpl::Viewer reportViewerWindows();

} // namespace oc
