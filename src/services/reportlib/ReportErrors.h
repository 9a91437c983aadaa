#pragma once

#include "ServiceError.h"

#include <QString>

namespace oc::report {

// Error numbers the engine uses beside ServiceError's own, in the suite's numbering.
inline constexpr int FileNotFound = 53;

// Every failure of the engine names it as its source.
inline QString errorSource() {
    return QStringLiteral("ReportEngine");
}

// The message of a report whose selection leaves no rows (number 3021, "no current record").
inline ServiceError noDataError() {
    return ServiceError(ServiceError::NoCurrentRecord,
                        QStringLiteral("No hay datos para los rangos indicados."), errorSource());
}

// A selection that leaves no rows is an answer, not a failure: callers tell it apart from the
// errors by this, and show it as information.
inline bool isNoDataError(const ServiceError& error) {
    return error.number() == ServiceError::NoCurrentRecord && error.source() == errorSource();
}

} // namespace oc::report
