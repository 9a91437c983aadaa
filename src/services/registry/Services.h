#pragma once

#include "ControlTools.h"
#include "DataSession.h"
#include "IniFile.h"
#include "LookupService.h"
#include "ReportEngineImpl.h"
#include "UserMessages.h"
#include "Utilities.h"
#include "Workstation.h"

#include <functional>
#include <memory>

namespace oc {

// The one place that holds the outside components: one instance of each per process, created on
// first use. Tests put doubles in with set(); the window program installs its widget-backed
// implementations with setFactory() before anything is used.
//
// The components themselves never come here: the ones that need another (the data session and the
// report engine need the message service, the INI file, the session's parameters) are given it when
// the registry makes them.
class Services {
public:
    static IniFile& iniFile();
    static Workstation& workstation();
    static Utilities& utilities();
    static DataSession& dataSession();
    static ControlTools& controlTools();
    static LookupService& lookupService();
    static ReportEngine& reportEngine();
    static UserMessages& messages();

    static void set(std::unique_ptr<IniFile> service);
    static void set(std::unique_ptr<Workstation> service);
    static void set(std::unique_ptr<Utilities> service);
    static void set(std::unique_ptr<DataSession> service);
    static void set(std::unique_ptr<ControlTools> service);
    static void set(std::unique_ptr<LookupService> service);
    static void set(std::unique_ptr<ReportEngine> service);
    static void set(std::unique_ptr<UserMessages> service);

    static void setFactory(std::function<std::unique_ptr<Workstation>()> factory);
    static void setFactory(std::function<std::unique_ptr<Utilities>()> factory);
    static void setFactory(std::function<std::unique_ptr<ControlTools>()> factory);
    static void setFactory(std::function<std::unique_ptr<LookupService>()> factory);
    static void setFactory(std::function<std::unique_ptr<ReportEngine>()> factory);
    static void setFactory(std::function<std::unique_ptr<UserMessages>()> factory);

    // The real data session, and what the real report engine is made with, wired to the components
    // of this registry as the registry's own are: for callers that keep the object themselves (the
    // batch command asks its engine where a printed report went).
    static std::unique_ptr<DataSessionImpl> newDataSession();
    static ReportEngineImpl::Collaborators reportEngineCollaborators();
    // The message service of this registry, as the lower layers' objects take it.
    static MessagesSource messagesSource();

    // Reports sent to the screen go to `viewer` in every engine made from now on (the window
    // program's viewer windows); kept across reset(), like the factories. Call before the engine is
    // first used.
    static void setReportViewer(ReportEngineImpl::Viewer viewer);
    // Reports sent to the printer show their progress in `window` in every engine made from now on;
    // kept across reset(), like the viewer. Without one the engine waits without a window.
    static void setPrintProgressWindow(PrintProgressWindow window);

    // Releases every instance (the end of the program, or between tests).
    static void reset();

    // The folder of the running executable, ending in '/'. Tests may point it elsewhere.
    static QString programFolder();
    static void setProgramFolder(const QString& folder);
};

} // namespace oc
