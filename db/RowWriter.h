#pragma once

#include "Schema.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace oc::db {

// One value of a generated row. Numeric values travel as hundredths (exact cents), dates as days
// since 1970-01-01, so no floating point ever decides what lands in the database.
struct Value {
    enum class Kind { Null, Integer, Hundredths, Text, Date };

    Kind kind = Kind::Null;
    std::int64_t number = 0;
    std::string_view text;

    static Value null() { return {}; }
    static Value integer(std::int64_t v) { return {Kind::Integer, v, {}}; }
    static Value hundredths(std::int64_t v) { return {Kind::Hundredths, v, {}}; }
    static Value date(std::int64_t daysSinceEpoch) { return {Kind::Date, daysSinceEpoch, {}}; }
    static Value str(std::string_view v) { return {Kind::Text, 0, v}; }
};

// Appends "YYYY-MM-DD" for a day count since 1970-01-01.
void appendIsoDate(std::string& out, std::int64_t daysSinceEpoch);
// Appends "1234.50" for 123450 hundredths.
void appendHundredths(std::string& out, std::int64_t hundredths);

// Where generated rows go. Rows of a table arrive with one value per column, in the column order
// of the schema. Errors are thrown as std::runtime_error with a Spanish text for the user.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void add(TableId table, std::initializer_list<Value> values) = 0;
    // Builds indexes and views and makes the output complete. Nothing is usable before this.
    virtual void finish() = 0;
};

} // namespace oc::db
