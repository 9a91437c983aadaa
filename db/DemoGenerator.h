#pragma once

#include "RowWriter.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace oc::db {

inline constexpr std::uint64_t kDefaultSeed = 20250101;
inline constexpr int kMinOrders = 1000;
inline constexpr int kMaxOrders = 1000000;

struct DemoOptions {
    int orders = 2000;
    std::uint64_t seed = kDefaultSeed;
    std::int64_t fromDay = 0; // days since 1970-01-01, inclusive
    std::int64_t toDay = 0;
};

// What one run produced, for the summary the program prints.
struct DemoSummary {
    std::int64_t suppliers = 0;
    std::int64_t articles = 0;
    std::int64_t orders = 0;
    std::int64_t approvedOrders = 0;
    std::int64_t warrantyOrders = 0;
    std::int64_t orderLines = 0;
    std::int64_t partiallyReceivedLines = 0;
    std::int64_t dmrLines = 0;
    std::int64_t invoices = 0;
    std::int64_t coreInvoices = 0;
    std::int64_t pendingCoreInvoices = 0;
    std::int64_t creditNotes = 0;
    std::int64_t allLines = 0;
};

// "AAAA-MM-DD" to days since 1970-01-01; nothing for any other text or an impossible date.
std::optional<std::int64_t> parseIsoDate(std::string_view text);

// Generates the whole demo database into `out` (reference tables first, then the vouchers) and
// calls out.finish(). The same options give the same rows, value for value: every choice comes
// from one seeded generator with integer arithmetic only.
DemoSummary generateDemo(const DemoOptions& options, RowWriter& out);

} // namespace oc::db
