/*
 * Formats day counts and hundredths as plain text for the row writers, zero-padding through
 * appendDigits.
 */
#include "RowWriter.h"

#include <chrono>

namespace oc::db {

namespace {

// Stores the digits lowest first, then copies them back reversed, padding with zeros to at least
// width: 7 with width 2 gives "07".
void appendDigits(std::string& out, unsigned value, int width) {
    char buffer[16];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out += buffer[--n];
}

} // namespace

void appendIsoDate(std::string& out, std::int64_t daysSinceEpoch) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{daysSinceEpoch}}};
    appendDigits(out, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.day()), 2);
}

void appendHundredths(std::string& out, std::int64_t hundredths) {
    if (hundredths < 0) {
        out += '-';
        hundredths = -hundredths;
    }
    out += std::to_string(hundredths / 100);
    out += '.';
    // 123450 gives "1234" then "50"; -5 gives "-0.05".
    appendDigits(out, static_cast<unsigned>(hundredths % 100), 2);
}

} // namespace oc::db
