#pragma once

#include <QString>
#include <QtGlobal>

namespace oc {

// A fixed-point amount with four decimals, the number type the suite's configuration values are
// read into. Held as ten-thousandths in 64 bits.
class Currency {
public:
    constexpr Currency() = default;
    static constexpr Currency fromRaw(qint64 tenThousandths) {
        Currency c;
        c.m_raw = tenThousandths;
        return c;
    }
    constexpr qint64 raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / 10000.0; }

    // Rounds to the nearest integer, halves to the even neighbour; throws ServiceError 6 (overflow)
    // when the result does not fit 32 bits.
    qint32 toInt32() const;

    friend constexpr bool operator==(Currency a, Currency b) { return a.m_raw == b.m_raw; }

private:
    qint64 m_raw = 0;
};

} // namespace oc
