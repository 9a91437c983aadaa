#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace oc::report {

// Texts of a report file may hold placeholders in braces: {Title}, {PageNumber}, {Count}, a report
// formula such as {Nombreempresa}, or (in group headers and footers) a column of the query such as
// {RAZON_SOCIAL}. A lookup turns a name into its text; nullopt means the name is unknown.
using PlaceholderLookup = std::function<std::optional<QString>(const QString& name)>;

// The names of the placeholders in a text, in order.
QStringList placeholdersOf(const QString& text);

// The text with each placeholder replaced. `blankOut` (when given) is set to true when the text has
// placeholders and every one of them came out blank. Unknown names are left as they stand.
QString fillPlaceholders(const QString& text, const PlaceholderLookup& lookup, bool* allBlank = nullptr);

} // namespace oc::report
