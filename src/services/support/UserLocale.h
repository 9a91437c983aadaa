#pragma once

namespace oc {

// The program speaks Spanish: numbers and dates follow the user's Spanish regional settings, and a
// machine set to another language (often plain "C" on servers) gets Spanish (Argentina), whose
// grouping Qt gets right, instead of English numbers in a Spanish report.
void applyUserLocale();

} // namespace oc
