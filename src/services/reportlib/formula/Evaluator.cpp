/*
 * Evaluates a parsed formula tree against one row, using SQL's three-valued logic. value() gives
 * data and truth() gives a Truth, and each hands work to the other. Condition nodes asked for a
 * value go through truth() and come back through fromTruth, and data nodes used as conditions go
 * through truthOf. Fields are read through the RowAccessor, and report formulas are looked up by
 * upper-cased name in FormulaValues. evaluate builds a temporary Evaluator for each call, because
 * the Evaluator holds only references.
 */
#include "Formula.h"
#include "FormulaValueRules.h"
#include "TextRules.h"

namespace oc::formula {

using namespace detail;

namespace {

QVariant formulaValue(const Node& node, const FormulaValues& formulas) {
    // The table's keys must already be upper case. An unknown name throws, pointing at the node's
    // position and token.
    const auto it = formulas.constFind(node.name.toUpper());
    if (it == formulas.constEnd())
        throw FormulaError(node.position, node.token,
                           QStringLiteral("la fórmula '%1' no existe en el informe").arg(node.name));
    return it.value();
}

// Only the sign of c matters: negative means the left side is smaller.
bool compareResult(Node::Op op, int c) {
    switch (op) {
    case Node::Op::Eq:
        return c == 0;
    case Node::Op::Ne:
        return c != 0;
    case Node::Op::Lt:
        return c < 0;
    case Node::Op::Le:
        return c <= 0;
    case Node::Op::Gt:
        return c > 0;
    case Node::Op::Ge:
        return c >= 0;
    }
    return false;
}

QVariant applyFunction(Node::Function f, const QVariant& arg) {
    // A null argument gives null for every function, ToNumber included.
    if (kindOf(arg) == ValueKind::Null)
        return QVariant();
    switch (f) {
    case Node::Function::Trim:
        return trimBlanks(textOf(arg));
    case Node::Function::TrimLeft:
        return trimLeftBlanks(textOf(arg));
    case Node::Function::TrimRight:
        return trimRightBlanks(textOf(arg));
    case Node::Function::UpperCase:
        return textOf(arg).toUpper();
    case Node::Function::LowerCase:
        return textOf(arg).toLower();
    case Node::Function::ToNumber:
        return numberOf(arg);
    }
    return QVariant();
}

class Evaluator {
public:
    Evaluator(const RowAccessor& row, const FormulaValues& formulas) : m_row(row), m_formulas(formulas) {}

    QVariant value(const Node& node) const {
        switch (node.kind) {
        case Node::Kind::Field:
            // Without a row accessor, every field reads as null.
            return m_row ? m_row(node.table, node.column) : QVariant();
        case Node::Kind::FormulaRef:
            return formulaValue(node, m_formulas);
        case Node::Kind::Text:
        case Node::Kind::Number:
        case Node::Kind::Date:
            return node.value;
        case Node::Kind::Function:
            return applyFunction(node.function, value(*node.left));
        case Node::Kind::Compare:
        case Node::Kind::Like:
        case Node::Kind::Not:
        case Node::Kind::And:
        case Node::Kind::Or:
            return fromTruth(truth(node));
        }
        return QVariant();
    }

    Truth truth(const Node& node) const {
        switch (node.kind) {
        case Node::Kind::Compare: {
            const auto c = compareValues(value(*node.left), value(*node.right));
            // An empty comparison result, such as one with a null side, makes the condition
            // unknown and not false.
            if (!c)
                return Truth::Unknown;
            return compareResult(node.op, *c) ? Truth::True : Truth::False;
        }
        case Node::Kind::Like: {
            const QVariant v = value(*node.left);
            if (kindOf(v) == ValueKind::Null)
                return Truth::Unknown;
            // The pattern is passed exactly as written, with its * and ?, for likeMatches to read.
            return likeMatches(textOf(v), node.value.toString()) ? Truth::True : Truth::False;
        }
        case Node::Kind::Not: {
            const Truth t = truth(*node.left);
            // NOT of an unknown stays unknown, so NOT never selects a row that had a null.
            return t == Truth::Unknown ? t : t == Truth::True ? Truth::False : Truth::True;
        }
        case Node::Kind::And: {
            const Truth l = truth(*node.left);
            // When the left side is false, the right side is never evaluated, so a formula error
            // there is not thrown. Unknown AND False gives False, but True AND Unknown gives
            // Unknown.
            if (l == Truth::False)
                return l;
            const Truth r = truth(*node.right);
            if (r == Truth::False)
                return r;
            return l == Truth::True && r == Truth::True ? Truth::True : Truth::Unknown;
        }
        case Node::Kind::Or: {
            const Truth l = truth(*node.left);
            // The mirror of AND: Unknown OR True gives True, and Unknown OR False gives Unknown.
            if (l == Truth::True)
                return l;
            const Truth r = truth(*node.right);
            if (r == Truth::True)
                return r;
            return l == Truth::False && r == Truth::False ? Truth::False : Truth::Unknown;
        }
        default:
            // A report formula (or any value) used as a switch.
            return truthOf(value(node));
        }
    }

private:
    // These are references, so an Evaluator must not outlive the accessor and table it was built
    // with.
    const RowAccessor& m_row;
    const FormulaValues& m_formulas;
};

} // namespace

QVariant evaluate(const NodePtr& node, const RowAccessor& row, const FormulaValues& formulas) {
    if (!node)
        return true; // no condition: every row is selected
    return Evaluator(row, formulas).value(*node);
}

bool isSelected(const QVariant& conditionValue) {
    // Both false and unknown (null) leave the row out.
    return truthOf(conditionValue) == Truth::True;
}

} // namespace oc::formula
