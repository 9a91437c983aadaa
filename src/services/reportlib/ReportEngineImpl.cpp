#include "ReportEngineImpl.h"

#include "ServiceError.h"

namespace oc {

namespace {
ReportEngineImpl::Viewer& viewerHook() {
    static ReportEngineImpl::Viewer hook;
    return hook;
}
} // namespace

ReportEngineImpl::ReportEngineImpl() = default;
ReportEngineImpl::~ReportEngineImpl() = default;

void ReportEngineImpl::setViewer(Viewer viewer) {
    viewerHook() = std::move(viewer);
}

void ReportEngineImpl::SetDestination(qint32 destination) {
    m_destination = destination;
}

void ReportEngineImpl::PrepareReport(const QString&, const QStringList&, const QString&, const QString&,
                                     const QVariant&, const QVariant&, const QVariant&, const QVariant&,
                                     const QVariant&, const QString&, const QString&, const QString&) {
    throw ServiceError(ServiceError::InvalidArgument,
                       QStringLiteral("El motor de informes todavía no está disponible"),
                       QStringLiteral("ReportEngine"));
}

void ReportEngineImpl::RunReport(qint32) {}

void ReportEngineImpl::SetExtraFormulas(const QStringList& assignments, qint32) {
    m_extraFormulas = assignments;
}

void ReportEngineImpl::WriteReport(const QString&) {
    throw ServiceError(ServiceError::InvalidArgument,
                       QStringLiteral("El motor de informes todavía no está disponible"),
                       QStringLiteral("ReportEngine"));
}

} // namespace oc
