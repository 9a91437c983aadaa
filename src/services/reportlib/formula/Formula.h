#pragma once

// The report formula language: selection conditions, computed values and formula assignments of a
// report file. One parser builds an immutable tree; the tree is evaluated against a row, compiled to a
// SQL expression with bound parameters, or described in words for a page header.

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace oc::formula {

// A formula that cannot be read or compiled. `position` is the 0-based character offset of the
// offending token in the formula text (the message counts from 1, as a user would), `token` its text
// (empty at the end of the formula), `detail` what is wrong, `message` the whole Spanish sentence:
// "Error en la fórmula en la posición 12 ('AND'): se esperaba un valor".
struct FormulaError : std::runtime_error {
    FormulaError(int position, const QString& token, const QString& detail);

    int position;
    QString token;
    QString message;
    QString detail;
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;

// One node of a parsed formula. Nodes are immutable once built and may be shared between trees.
struct Node {
    enum class Kind {
        Field,      // {TABLE.COLUMN}: table, column
        FormulaRef, // a report formula by name (bare or {@Name}): name
        Text,       // 'text': value (QString)
        Number,     // 12 or 12.5: value (qlonglong or double), literal as written
        Date,       // Date(yyyy,mm,dd): value (QDate)
        Function,   // function(left)
        Compare,    // left op right
        Like,       // left LIKE 'pattern': value holds the pattern as written (with * and ?)
        Not,        // NOT left
        And,        // left AND right
        Or          // left OR right
    };
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    enum class Function { Trim, TrimLeft, TrimRight, ToNumber, UpperCase, LowerCase };

    Kind kind = Kind::Text;
    int position = 0; // where the node starts in the formula text
    QString token;    // the token that starts the node, for error messages
    QString table;
    QString column;
    QString name;
    QVariant value;
    QString literal;
    Op op = Op::Eq;
    Function function = Function::Trim;
    NodePtr left;
    NodePtr right;

    bool isCondition() const {
        return kind == Kind::Compare || kind == Kind::Like || kind == Kind::Not || kind == Kind::And ||
               kind == Kind::Or;
    }
};

// Parses a formula. Blank text gives nullptr (no condition). Throws FormulaError.
NodePtr parse(const QString& text);

// "Name = 'value'" or "Name='value'" (value a text, number or Date literal; a number may carry a
// leading '-'): the name as written and the value (QString, qlonglong, double or QDate).
// Blank text -> nullopt. Anything else -> FormulaError.
std::optional<std::pair<QString, QVariant>> parseAssignment(const QString& text);

using FormulaValues =
    QHash<QString /*name in upper case*/, QVariant>; // the report's formulas with their values

enum class Dialect { SQLite, PostgreSQL };

// Maps a field {TABLE.COLUMN} to an SQL expression (e.g. "C_MV_CPTE.Fecha"); nullopt when the
// report's query does not provide it, which the compiler reports as a FormulaError naming the field.
using FieldResolver = std::function<std::optional<QString>(const QString& table, const QString& column)>;

// Optional knowledge of a field's type: binds dates correctly, keeps number and date comparisons
// free of text functions (so indexes are used) and refuses LIKE on a date.
struct FieldType {
    enum Kind { Text, Number, Date, Unknown } kind = Unknown;
};
using FieldTypeResolver = std::function<FieldType(const QString& table, const QString& column)>;

// Compiled SQL with positional '?' placeholders, bound in order. When the formula involves no field
// it is folded: isConstant is set, constantValue holds the value (a bool for a condition), and text
// still holds valid SQL ("1 = 1" / "1 = 0" for a condition, a bound "?" for a value).
struct Sql {
    QString text;
    QVariantList binds;
    bool isConstant = false;
    QVariant constantValue;
};

// A condition as an SQL boolean expression. Every literal is bound, never spliced. Parts that involve
// report formulas only are folded: a true part vanishes from an AND, a false part from an OR.
// Throws FormulaError for unknown fields or formulas, LIKE on a date field, or a non-condition.
Sql compileCondition(const NodePtr& node, const FieldResolver& fields, const FieldTypeResolver& types,
                     const FormulaValues& formulas, Dialect dialect);
// A value expression (a computed column or a group key), same rules.
Sql compileExpression(const NodePtr& node, const FieldResolver& fields, const FieldTypeResolver& types,
                      const FormulaValues& formulas, Dialect dialect);

// Evaluates a node whose fields come from a row. Conditions give a bool, or a null QVariant when the
// answer is unknown because a value is null (three-valued, as SQL does it: such a row is not
// selected). A null node (no condition) gives true. Throws FormulaError for a formula name that has
// no value.
using RowAccessor = std::function<QVariant(const QString& table, const QString& column)>;
QVariant evaluate(const NodePtr& node, const RowAccessor& row, const FormulaValues& formulas);

// Whether a condition's value selects the row: true only for a true result (null and false do not).
bool isSelected(const QVariant& conditionValue);

// The selection described in Spanish for a page header: the ranges of the top-level AND, one entry
// per field in order of first appearance, such as "Fecha: 01/02/2026 a 28/02/2026",
// "Proveedor: desde P001", "Proveedor: P0*" (LIKE), joined by " · ". A field's label is its column
// name unless `labels` (keyed "TABLE.COLUMN" in upper case) gives one. Parts that are not a field
// against a constant (OR groups, formula switches) are left out.
QString describeSelection(const NodePtr& node, const QHash<QString, QString>& labels = {});

// Every field {TABLE.COLUMN} referenced, once each (letter case ignored), in order of appearance.
QList<QPair<QString, QString>> fieldsOf(const NodePtr& node);

// Every report formula referenced, once each, as written.
QStringList formulasOf(const NodePtr& node);

} // namespace oc::formula
