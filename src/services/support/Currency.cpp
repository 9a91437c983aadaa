#include "Currency.h"

#include "ServiceError.h"

#include <limits>

namespace oc {

qint32 Currency::toInt32() const {
    // Banker's rounding, as the suite's conversions have always done: 2.5 -> 2, 3.5 -> 4.
    qint64 whole = m_raw / 10000;
    const qint64 rest = m_raw % 10000; // same sign as m_raw
    if (rest > 5000 || (rest == 5000 && (whole % 2 != 0)))
        ++whole;
    else if (rest < -5000 || (rest == -5000 && (whole % 2 != 0)))
        --whole;
    if (whole > std::numeric_limits<qint32>::max() || whole < std::numeric_limits<qint32>::min())
        throw ServiceError(ServiceError::Overflow, QStringLiteral("Desbordamiento"),
                           QStringLiteral("Currency"));
    return qint32(whole);
}

} // namespace oc
