#include "StartSession.h"

#include "LaunchParameters.h"
#include "ModGlobal.h"
#include "NumberText.h"
#include "Services.h"
#include "Settings.h"
#include "StepRunner.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace oc {

namespace {

// The suite's colours are Windows RGB values (red in the low byte).
constexpr qint32 BlackText = 0;
constexpr qint32 WhiteBackground = 0xFFFFFF;
// How long one of the session's statements may run: the suite gives its reports six minutes.
constexpr int CommandTimeoutSeconds = 360;

} // namespace

void StartSession(const QString& Parameters) {
    ModGlobal& g = modGlobal();
    g.StartSessionFailure.clear();
    // The failure that ends the procedure is kept, so whoever shows the window or runs the batch
    // command can say why no session is open.
    const StepRunner::Policy skipInvalidArgument = StepRunner::skipInvalidArgument();
    StepRunner r([&](const ServiceError& e) {
        const StepRunner::Outcome outcome = skipInvalidArgument(e);
        if (outcome == StepRunner::Outcome::GiveUp)
            g.StartSessionFailure = e.description();
        return outcome;
    });
    QString programFolder;
    QString launch;
    QString working;
    LaunchValues v;

    r.run([&] {
        // 1-3
        r.step([&] { programFolder = Services::utilities().AsFolderPath(Services::programFolder()); });
        r.step([&] { g.TextColour = BlackText; });
        r.step([&] { g.BackgroundColour = WhiteBackground; });
        // 4-5: the launch string is the command line unless the caller hands one over.
        if (r.test([&] { return Parameters.isEmpty(); }))
            r.step([&] { launch = g.CommandLine; });
        else
            r.step([&] { launch = Parameters; });
        r.step([&] { working = launch; });
        // 6
        r.step([&] {
            const QString primary = Services::workstation().PrimaryName().toUpper();
            const QString secondary = Services::workstation().SecondaryName().toUpper();
            g.StationKey = primary + QLatin1Char('|') + secondary;
        });
        // 7
        r.step([&] {
            const QString text =
                Services::iniFile().ReadValue(QStringLiteral("CN000pr.INI"), g.StationKey,
                                              QStringLiteral("FlatToolbars"), QStringLiteral("1"));
            g.ToolbarStyle = QVariant(leadingNumber(text));
        });
        // 8
        if (r.test([&] { return !Services::dataSession().IsOpen(); })) {
            // 9: each step of the cutting rule, for each key, is a step of its own. A value whose
            // steps fail keeps what it held, so the module-wide ones start from their own values.
            v.extraParameter = g.ExtraParameter;
            v.menu = g.MenuParameter;
            v.loggedUser = g.LoggedUser;
            v.cashRegister = g.CashRegister;
            const bool cut = cutLaunchValues(r, working, v);
            g.ExtraParameter = v.extraParameter;
            g.MenuParameter = v.menu;
            g.LoggedUser = v.loggedUser;
            g.CashRegister = v.cashRegister;
            // An overflow gives the whole procedure up (the policy has kept why).
            if (!cut)
                return;
            // 10-13
            r.step([&] { Services::dataSession().setUserName(v.user); });
            r.step([&] { Services::dataSession().setDatabaseName(v.database); });
            r.step([&] { Services::dataSession().setPassword(v.password); });
            r.step([&] { Services::dataSession().setServerName(TextAfterSlash(v.server)); });
            // 14: the flag is computed from the server value as cut, before the slash rule.
            r.step([&] {
                Services::dataSession().Open(trimBlanks(v.server).isEmpty(), SessionOpenMode, QString());
            });
            // 15
            if (r.test([&] { return !Services::dataSession().IsOpen(); })) {
                // 15a: the data session has already said why. Ending the program never returns in
                // the program; should a test's handler return, nothing after this step may run.
                r.step([&] {
                    endProgram(1);
                    throw ServiceError(ServiceError::DatabaseError, QStringLiteral("La sesión no se abrió"),
                                       QStringLiteral("StartSession"));
                });
            }
            r.step([&] { Services::dataSession().connection().setCommandTimeout(CommandTimeoutSeconds); });
        }
        // 16
        r.step([&] {
            DataSession& s = Services::dataSession();
            const QString database = s.DatabaseName();
            const QString user = s.UserName();
            const QString password = s.Password();
            g.ReportConnectionString = QStringLiteral("DSN=") + database + QStringLiteral("; UID=") + user +
                                       QStringLiteral("; PWD=") + password;
        });
        // 17-22: start-up services.
        r.step([&] { Services::reportEngine().setApplicationFolder(programFolder); });
        r.step([&] {
            Services::lookupService().setConnectionString(Services::dataSession().ConnectionString());
        });
        r.step([&] { Services::lookupService().setEnabled(true); });
        r.step([&] {
            const QString folder = Services::utilities().AsFolderPath(Services::programFolder());
            Services::lookupService().setCatalogueFile(folder + QStringLiteral("consultas.cvn"));
        });
        if (r.test([&] { return !QFileInfo(Services::lookupService().CatalogueFile()).isFile(); }))
            r.step([&] { WriteLookupCatalogue(); });
        if (r.test([&] { return !Services::dataSession().DatabaseName().isEmpty(); }))
            r.step([&] { LoadSettings(programFolder); });
        // 23
    });
}

} // namespace oc
