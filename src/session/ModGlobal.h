#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <functional>

namespace oc {

// The module-wide values of the program: written at start-up, read afterwards.
struct ModGlobal {
    // Session set-up
    qint32 TextColour = 0;
    qint32 BackgroundColour = 0;
    QString StationKey;
    QVariant ToolbarStyle;
    QString ReportConnectionString;
    QString ExtraParameter;
    QString MenuParameter;
    QString LoggedUser;
    QString CashRegister;

    // Configuration table and application settings
    QString ConfigTable;
    bool ShowStockInLookups = false;
    QString CustomersTitle;
    QString SuppliersTitle;
    QString TaskDocumentFile;
    bool ArticleLikeLookupRequiresKey = false;
    bool UseLikeLookup = false;
    QString DecimalPlaces;
    bool UseMultipleCurrencies = false;
    bool UseProformaInvoice = false;
    QString UnitOfMeasureM3;
    QString UnitOfMeasureBL;
    QString UnitOfMeasureKG;
    bool SettingsLoaded = false;
    bool WorkOrderModule = false;

    // The program's command line after its own name, as one text (set by main()).
    QString CommandLine;
    // Why StartSession stopped before its last step, in Spanish; empty when it ran to the end. The
    // procedure itself shows nothing: the window and the batch command tell the user.
    QString StartSessionFailure;
};

ModGlobal& modGlobal();
// Back to the values before start-up (for tests and for a second run in one process).
void resetModGlobal();

// Ends the program at once with the status. main() leaves the default (exit without unwinding the
// window system); tests replace it to observe the end.
void endProgram(int status);
void setEndProgramHandler(std::function<void(int)> handler);

} // namespace oc
