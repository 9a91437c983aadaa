#pragma once

#include "support/ControlTools.h"
#include "support/DataSession.h"
#include "support/IniFile.h"
#include "support/LookupService.h"
#include "support/UserMessages.h"
#include "support/Utilities.h"
#include "support/Workstation.h"
#include "reportlib/ReportEngine.h"

#include <functional>
#include <memory>

namespace oc {

// The one place that holds the outside components: one instance of each per process, created on
// first use. Tests put doubles in with set(); the window program installs its widget-backed
// implementations with setFactory() before anything is used.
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

    // Releases every instance (the end of the program, or between tests).
    static void reset();

    // The folder of the running executable, ending in '/'. Tests may point it elsewhere.
    static QString programFolder();
    static void setProgramFolder(const QString& folder);
};

} // namespace oc
