/*
 * Holds one instance of each outside component in a single function-local registry, built on first
 * access. Each slot pairs an instance with the factory that makes it. set() puts an instance in
 * directly, while setFactory() only changes how a missing instance gets built, so it has to come
 * before the first access to that component. The default factories link the components through
 * accessor lambdas rather than through instances, so each collaborator is looked up when it is
 * used, not when its user is built.
 */
#include "Services.h"

#include "ProgramFolder.h"

namespace oc {
namespace {

template <typename T> struct Slot {
    std::unique_ptr<T> instance;
    std::function<std::unique_ptr<T>()> factory;

    // The factory runs only while the slot is empty. After set() it is skipped, and after reset()
    // the next access builds a fresh instance.
    T& get() {
        if (!instance)
            instance = factory();
        return *instance;
    }
};

struct Registry {
    Slot<IniFile> ini{nullptr, [] { return std::make_unique<IniFileImpl>(); }};
    Slot<Workstation> workstation{nullptr, [] { return std::make_unique<WorkstationImpl>(); }};
    Slot<Utilities> utilities{nullptr,
                              [] { return std::make_unique<UtilitiesImpl>(Services::messagesSource()); }};
    Slot<DataSession> dataSession{nullptr, [] { return Services::newDataSession(); }};
    Slot<ControlTools> controlTools{nullptr, [] { return std::make_unique<ControlToolsImpl>(); }};
    Slot<LookupService> lookup{nullptr, [] { return std::make_unique<LookupServiceImpl>(); }};
    Slot<ReportEngine> reportEngine{
        nullptr, [] { return std::make_unique<ReportEngineImpl>(Services::reportEngineCollaborators()); }};
    // Without setFactory() or set(), messages go to the console, which is the batch command's
    // default.
    Slot<UserMessages> messages{nullptr, [] { return std::make_unique<ConsoleMessages>(); }};
    // Kept outside the slots so setReportViewer and setPrintProgressWindow can be called before
    // any engine exists. They are read only when the engine is built.
    ReportEngineImpl::Viewer viewer;
    PrintProgressWindow printProgress;
};

Registry& registry() {
    // A function-local static, built on the first call of any accessor; C++ makes that
    // initialisation thread-safe.
    static Registry r;
    return r;
}

} // namespace

IniFile& Services::iniFile() {
    return registry().ini.get();
}
Workstation& Services::workstation() {
    return registry().workstation.get();
}
Utilities& Services::utilities() {
    return registry().utilities.get();
}
DataSession& Services::dataSession() {
    return registry().dataSession.get();
}
ControlTools& Services::controlTools() {
    return registry().controlTools.get();
}
LookupService& Services::lookupService() {
    return registry().lookup.get();
}
ReportEngine& Services::reportEngine() {
    return registry().reportEngine.get();
}
UserMessages& Services::messages() {
    return registry().messages.get();
}

void Services::set(std::unique_ptr<IniFile> s) {
    registry().ini.instance = std::move(s);
}
void Services::set(std::unique_ptr<Workstation> s) {
    registry().workstation.instance = std::move(s);
}
void Services::set(std::unique_ptr<Utilities> s) {
    registry().utilities.instance = std::move(s);
}
void Services::set(std::unique_ptr<DataSession> s) {
    registry().dataSession.instance = std::move(s);
}
void Services::set(std::unique_ptr<ControlTools> s) {
    registry().controlTools.instance = std::move(s);
}
void Services::set(std::unique_ptr<LookupService> s) {
    registry().lookup.instance = std::move(s);
}
void Services::set(std::unique_ptr<ReportEngine> s) {
    registry().reportEngine.instance = std::move(s);
}
void Services::set(std::unique_ptr<UserMessages> s) {
    registry().messages.instance = std::move(s);
}

void Services::setFactory(std::function<std::unique_ptr<Workstation>()> f) {
    registry().workstation.factory = std::move(f);
}
void Services::setFactory(std::function<std::unique_ptr<Utilities>()> f) {
    registry().utilities.factory = std::move(f);
}
void Services::setFactory(std::function<std::unique_ptr<ControlTools>()> f) {
    registry().controlTools.factory = std::move(f);
}
void Services::setFactory(std::function<std::unique_ptr<LookupService>()> f) {
    registry().lookup.factory = std::move(f);
}
void Services::setFactory(std::function<std::unique_ptr<ReportEngine>()> f) {
    registry().reportEngine.factory = std::move(f);
}
void Services::setFactory(std::function<std::unique_ptr<UserMessages>()> f) {
    registry().messages.factory = std::move(f);
}

MessagesSource Services::messagesSource() {
    // Calls messages() on each use, so the current instance is reached, and one is built again if
    // reset() released it.
    return []() -> UserMessages& { return messages(); };
}

std::unique_ptr<DataSessionImpl> Services::newDataSession() {
    DataSessionImpl::Collaborators c;
    c.messages = messagesSource();
    c.iniFile = []() -> IniFile& { return iniFile(); };
    return std::make_unique<DataSessionImpl>(std::move(c));
}

ReportEngineImpl::Collaborators Services::reportEngineCollaborators() {
    ReportEngineImpl::Collaborators c;
    // Fetches the connection parameters on each call from whatever session the registry holds at
    // that moment.
    c.sessionParameters = [] { return dataSession().connectionParameters(); };
    c.messages = messagesSource();
    c.iniFile = []() -> IniFile& { return iniFile(); };
    // The viewer and print window are taken as they stand when the engine is built, so later
    // setters do not reach an engine that already exists.
    c.viewer = registry().viewer;
    c.printProgress = registry().printProgress;
    return c;
}

void Services::setReportViewer(ReportEngineImpl::Viewer viewer) {
    registry().viewer = std::move(viewer);
}

void Services::setPrintProgressWindow(PrintProgressWindow window) {
    registry().printProgress = std::move(window);
}

void Services::reset() {
    // Only instances are dropped: factories, the viewer and the print window remain, so later
    // accesses rebuild each component with them.
    Registry& r = registry();
    // The report engine and the lookup service may still use the session: release them first.
    r.reportEngine.instance.reset();
    r.lookup.instance.reset();
    r.controlTools.instance.reset();
    r.dataSession.instance.reset();
    r.utilities.instance.reset();
    r.workstation.instance.reset();
    r.ini.instance.reset();
    r.messages.instance.reset();
}

QString Services::programFolder() {
    return oc::programFolder();
}

void Services::setProgramFolder(const QString& folder) {
    oc::setProgramFolder(folder);
}

} // namespace oc
