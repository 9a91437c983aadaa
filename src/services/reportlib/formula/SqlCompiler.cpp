#include "Formula.h"
#include "FormulaValueRules.h"
#include "TextRules.h"

#include <algorithm>
#include <optional>

namespace oc::formula {

using namespace detail;

namespace {

// What the compiler knows of a value's type. A comparison picks its form from the two sides: dates
// and numbers compare bare (so an index on the column is used), texts ignore letter case.
enum class Type { Text, Number, Date, Unknown };

// A compiled piece of SQL. `precedence` tells whether it needs parentheses inside a larger
// condition: 3 for a value or a comparison, 2 for NOT, 1 for AND, 0 for OR.
struct Fragment {
    QString sql;
    QVariantList binds;
    Type type = Type::Unknown;
    int precedence = 3;
    bool isConstant = false;
    QVariant constant; // the folded value (a bool or null for a condition)
};

// A non-owning pointer to a node of a tree the caller holds, for the evaluator's signature.
NodePtr borrowed(const Node& node) {
    return NodePtr(NodePtr(), &node);
}

bool hasFields(const Node& node) {
    if (node.kind == Node::Kind::Field)
        return true;
    return (node.left && hasFields(*node.left)) || (node.right && hasFields(*node.right));
}

// The same expression written twice: the same fields, functions, constants and formulas.
bool sameExpression(const Node& a, const Node& b) {
    if (a.kind != b.kind || a.op != b.op || a.function != b.function ||
        a.table.compare(b.table, Qt::CaseInsensitive) != 0 ||
        a.column.compare(b.column, Qt::CaseInsensitive) != 0 ||
        a.name.compare(b.name, Qt::CaseInsensitive) != 0 || a.value != b.value || !a.left != !b.left ||
        !a.right != !b.right)
        return false;
    return (!a.left || sameExpression(*a.left, *b.left)) && (!a.right || sameExpression(*a.right, *b.right));
}

QString opText(Node::Op op) {
    switch (op) {
    case Node::Op::Eq:
        return QStringLiteral("=");
    case Node::Op::Ne:
        return QStringLiteral("<>");
    case Node::Op::Lt:
        return QStringLiteral("<");
    case Node::Op::Le:
        return QStringLiteral("<=");
    case Node::Op::Gt:
        return QStringLiteral(">");
    case Node::Op::Ge:
        return QStringLiteral(">=");
    }
    return QString();
}

bool isOrdering(Node::Op op) {
    return op != Node::Op::Eq && op != Node::Op::Ne;
}

Node::Op mirrored(Node::Op op) {
    switch (op) {
    case Node::Op::Lt:
        return Node::Op::Gt;
    case Node::Op::Le:
        return Node::Op::Ge;
    case Node::Op::Gt:
        return Node::Op::Lt;
    case Node::Op::Ge:
        return Node::Op::Le;
    default:
        return op;
    }
}

class Compiler {
public:
    Compiler(const FieldResolver& fields, const FieldTypeResolver& types, const FormulaValues& formulas,
             Dialect dialect)
        : m_fields(fields), m_types(types), m_formulas(formulas), m_dialect(dialect) {}

    Fragment condition(const Node& node) {
        if (!hasFields(node)) {
            // Report formulas and literals only: the answer is known before any row is read.
            return constantCondition(truthOf(evaluate(borrowed(node), RowAccessor(), m_formulas)));
        }
        switch (node.kind) {
        case Node::Kind::And:
        case Node::Kind::Or:
            return logical(node);
        case Node::Kind::Not: {
            Fragment inner = condition(*node.left);
            Fragment f;
            f.sql = QStringLiteral("NOT ") + wrap(inner, 2);
            f.binds = inner.binds;
            f.precedence = 2;
            return f;
        }
        case Node::Kind::Compare:
            return comparison(node);
        case Node::Kind::Like:
            return like(node);
        default:
            throw FormulaError(node.position, node.token, QStringLiteral("se esperaba una condición"));
        }
    }

    Fragment value(const Node& node) {
        if (node.isCondition()) {
            Fragment f = condition(node);
            f.type = Type::Number;
            return f;
        }
        if (!hasFields(node))
            return boundConstant(evaluate(borrowed(node), RowAccessor(), m_formulas));
        if (node.kind == Node::Kind::Field)
            return field(node);
        // Only a function can hold a field below it here.
        return function(node);
    }

private:
    bool pg() const { return m_dialect == Dialect::PostgreSQL; }

    static QString wrap(const Fragment& f, int precedence) {
        return f.precedence < precedence ? u'(' + f.sql + u')' : f.sql;
    }

    static Fragment constantCondition(Truth t) {
        Fragment f;
        f.isConstant = true;
        f.constant = fromTruth(t);
        f.sql = t == Truth::True    ? QStringLiteral("1 = 1")
                : t == Truth::False ? QStringLiteral("1 = 0")
                                    : QStringLiteral("NULL");
        return f;
    }

    // A constant becomes one bound parameter. PostgreSQL gets typed placeholders: a prepared
    // statement cannot always infer a parameter's type from where it stands.
    Fragment boundConstant(const QVariant& v) {
        Fragment f;
        f.isConstant = true;
        f.constant = v;
        switch (kindOf(v)) {
        case ValueKind::Null:
            f.sql = QStringLiteral("NULL");
            return f;
        case ValueKind::Text:
            f.type = Type::Text;
            f.sql = pg() ? QStringLiteral("CAST(? AS TEXT)") : QStringLiteral("?");
            f.binds << v.toString();
            return f;
        case ValueKind::Date:
            f.type = Type::Date;
            if (pg()) {
                f.sql = QStringLiteral("CAST(? AS DATE)");
                f.binds << dateOf(v);
            } else {
                // SQLite holds dates as ISO text, which sorts as the dates do.
                f.sql = QStringLiteral("?");
                f.binds << dateOf(v).toString(Qt::ISODate);
            }
            return f;
        case ValueKind::Number:
        case ValueKind::Bool:
            f.type = Type::Number;
            if (pg()) {
                // The decimal text, so NUMERIC gets exactly the digits written (no binary fraction).
                f.sql = QStringLiteral("CAST(? AS NUMERIC)");
                f.binds << textOf(v);
            } else {
                f.sql = QStringLiteral("?");
                if (kindOf(v) == ValueKind::Bool)
                    f.binds << qlonglong(v.toBool() ? 1 : 0);
                else
                    f.binds << v;
            }
            return f;
        }
        return f;
    }

    Fragment field(const Node& node) {
        const std::optional<QString> sql = m_fields ? m_fields(node.table, node.column) : std::nullopt;
        if (!sql || sql->trimmed().isEmpty())
            throw FormulaError(
                node.position, node.token,
                QStringLiteral("el campo {%1.%2} no existe en el informe").arg(node.table, node.column));
        // A column name, qualified or not, stands bare; anything else is an expression in parentheses.
        const QStringList nameParts = sql->split(u'.');
        const bool plainName = std::all_of(nameParts.begin(), nameParts.end(), isPlainIdentifier);
        Fragment f;
        f.sql = plainName ? *sql : u'(' + *sql + u')';
        if (m_types) {
            switch (m_types(node.table, node.column).kind) {
            case FieldType::Text:
                f.type = Type::Text;
                break;
            case FieldType::Number:
                f.type = Type::Number;
                break;
            case FieldType::Date:
                f.type = Type::Date;
                break;
            case FieldType::Unknown:
                break;
            }
        }
        return f;
    }

    // The value as text, for text functions and text comparisons.
    QString asText(const Fragment& f) const {
        if (!pg() || f.type == Type::Text)
            return f.sql;
        return QStringLiteral("CAST(%1 AS TEXT)").arg(f.sql);
    }

    Fragment function(const Node& node) {
        const Fragment arg = value(*node.left);
        Fragment f;
        f.binds = arg.binds;
        f.type = Type::Text;
        switch (node.function) {
        case Node::Function::Trim:
            f.sql = QStringLiteral("TRIM(%1)").arg(asText(arg));
            break;
        case Node::Function::TrimLeft:
            f.sql = QStringLiteral("LTRIM(%1)").arg(asText(arg));
            break;
        case Node::Function::TrimRight:
            f.sql = QStringLiteral("RTRIM(%1)").arg(asText(arg));
            break;
        case Node::Function::UpperCase:
            f.sql = QStringLiteral("UPPER(%1)").arg(asText(arg));
            break;
        case Node::Function::LowerCase:
            f.sql = QStringLiteral("LOWER(%1)").arg(asText(arg));
            break;
        case Node::Function::ToNumber:
            f.type = Type::Number;
            if (!pg()) {
                f.sql = QStringLiteral("CAST(%1 AS REAL)").arg(arg.sql);
            } else if (arg.type == Type::Number) {
                f.sql = QStringLiteral("CAST(%1 AS NUMERIC)").arg(arg.sql);
            } else {
                // A plain cast fails the whole query on one unreadable text. Take the number the text
                // begins with, 0 when there is none, as SQLite and the evaluator do.
                f.sql = QStringLiteral(
                            "CASE WHEN %1 IS NULL THEN NULL ELSE CAST(COALESCE(SUBSTRING(LTRIM(%2) FROM "
                            "'^[+-]?(?:[0-9]+(?:[.][0-9]*)?|[.][0-9]+)(?:[eE][+-]?[0-9]+)?'), '0') "
                            "AS NUMERIC) END")
                            .arg(arg.sql, asText(arg));
                f.binds = arg.binds + arg.binds;
            }
            break;
        }
        return f;
    }

    // Rebinds a text constant compared against a date or number as that type, so the column stays
    // bare and the comparison means what it says.
    Fragment coerceConstant(const Fragment& side, Type wanted, const Node& node) {
        const QString text = side.constant.toString();
        if (wanted == Type::Date) {
            const QDate d = readDate(text);
            if (!d.isValid())
                throw FormulaError(node.position, node.token,
                                   QStringLiteral("'%1' no es una fecha").arg(text));
            return boundConstant(d);
        }
        const auto n = readNumber(text);
        return boundConstant(QVariant(*n));
    }

    Fragment comparison(const Node& node) {
        Fragment l = value(*node.left);
        Fragment r = value(*node.right);
        if ((l.isConstant && kindOf(l.constant) == ValueKind::Null) ||
            (r.isConstant && kindOf(r.constant) == ValueKind::Null))
            return constantCondition(Truth::Unknown);

        Node::Op op = node.op;
        Type mode = Type::Unknown;
        if (l.type == Type::Date || r.type == Type::Date) {
            mode = Type::Date;
            const std::pair<Fragment*, const Node*> sides[] = {{&l, node.left.get()}, {&r, node.right.get()}};
            for (const auto& [side, sideNode] : sides) {
                if (side->type == Type::Date || side->type == Type::Unknown)
                    continue;
                if (side->isConstant && side->type == Type::Text)
                    *side = coerceConstant(*side, Type::Date, *sideNode);
                else
                    throw FormulaError(sideNode->position, sideNode->token,
                                       QStringLiteral("no se puede comparar una fecha con este valor"));
            }
        } else if (l.type == Type::Number || r.type == Type::Number) {
            mode = Type::Number;
            Fragment& other = l.type == Type::Number ? r : l;
            if (other.type == Type::Text) {
                if (other.isConstant && readNumber(other.constant.toString()))
                    other = coerceConstant(other, Type::Number,
                                           l.type == Type::Number ? *node.right : *node.left);
                else
                    mode = Type::Text;
            }
        } else if (l.type == Type::Text || r.type == Type::Text) {
            mode = Type::Text;
        }
        if (mode == Type::Text) {
            // A number compared as text is bound as its text: the database would otherwise rank any
            // number below any text instead of comparing the two.
            for (Fragment* side : {&l, &r})
                if (side->isConstant && side->type == Type::Number)
                    *side = boundConstant(textOf(side->constant));
        }
        // Keep a bare column on the left where the other side is a constant: reads naturally and
        // leaves the column free of functions.
        if (l.isConstant && !r.isConstant) {
            std::swap(l, r);
            op = mirrored(op);
        }

        Fragment f;
        f.binds = l.binds + r.binds;
        const QString o = opText(op);
        if (mode == Type::Text) {
            if (pg()) {
                // Lower case on both sides, and code point order for <, >: the same order SQLite's
                // NOCASE and the evaluator give, whatever collation the database was created with.
                f.sql = QStringLiteral("LOWER(%1) %2 LOWER(%3)").arg(asText(l), o, asText(r));
                if (isOrdering(op))
                    f.sql += QStringLiteral(" COLLATE \"C\"");
            } else {
                f.sql = QStringLiteral("%1 %2 %3 COLLATE NOCASE").arg(l.sql, o, r.sql);
            }
        } else if (mode == Type::Unknown && !pg()) {
            // Neither side's type is known: NOCASE only matters when both turn out to be texts.
            f.sql = QStringLiteral("%1 %2 %3 COLLATE NOCASE").arg(l.sql, o, r.sql);
        } else {
            f.sql = QStringLiteral("%1 %2 %3").arg(l.sql, o, r.sql);
        }
        return f;
    }

    Fragment like(const Node& node) {
        const Fragment operand = value(*node.left);
        if (operand.type == Type::Date)
            throw FormulaError(node.position, node.token,
                               QStringLiteral("LIKE no se puede usar con una fecha"));
        // '*' and '?' become the SQL wildcards; SQL's own wildcards and the escape character are
        // escaped so they match only themselves.
        QString pattern;
        for (QChar c : node.value.toString()) {
            if (c == u'*')
                pattern += u'%';
            else if (c == u'?')
                pattern += u'_';
            else if (c == u'%' || c == u'_' || c == u'!')
                pattern += u'!' + QString(c);
            else
                pattern += c;
        }
        Fragment f;
        f.binds = operand.binds;
        f.binds << pattern;
        if (pg())
            f.sql = QStringLiteral("%1 ILIKE CAST(? AS TEXT) ESCAPE '!'").arg(asText(operand));
        else // SQLite's LIKE ignores letter case already.
            f.sql = QStringLiteral("%1 LIKE ? ESCAPE '!'").arg(operand.sql);
        return f;
    }

    // "x >= c AND x <= c": a range from a value to the same value, as the form writes a voucher
    // type from OC to OC. Both bounds select what "x = c" selects (in code point order only equal
    // texts are neither below nor above each other), and PostgreSQL works x out once per row
    // instead of twice: about a quarter less of the server's work on a list of every order, whose
    // x is the trimmed, lower-case voucher type. Null when the condition is no such range.
    std::optional<Fragment> singleValueRange(const Node& node) {
        if (!pg() || node.kind != Node::Kind::And || node.left->kind != Node::Kind::Compare ||
            node.right->kind != Node::Kind::Compare)
            return std::nullopt;
        const Node& a = *node.left;
        const Node& b = *node.right;
        const bool bounds =
            (a.op == Node::Op::Ge && b.op == Node::Op::Le) || (a.op == Node::Op::Le && b.op == Node::Op::Ge);
        if (!bounds || !hasFields(*a.left) || hasFields(*a.right) || hasFields(*b.right) ||
            !sameExpression(*a.left, *b.left))
            return std::nullopt;
        QVariant low;
        QVariant high;
        try {
            low = evaluate(a.right, RowAccessor(), m_formulas);
            high = evaluate(b.right, RowAccessor(), m_formulas);
        } catch (const FormulaError&) {
            return std::nullopt; // compiled as written, which says what is wrong where
        }
        if (low.isNull() || low.metaType() != high.metaType() || low != high)
            return std::nullopt;
        Node equal = a;
        equal.op = Node::Op::Eq;
        return comparison(equal);
    }

    Fragment logical(const Node& node) {
        if (std::optional<Fragment> equal = singleValueRange(node))
            return *equal;
        const bool isAnd = node.kind == Node::Kind::And;
        const Truth absorbing = isAnd ? Truth::False : Truth::True;
        const Truth neutral = isAnd ? Truth::True : Truth::False;
        Fragment l = condition(*node.left);
        Fragment r = condition(*node.right);
        for (const Fragment* side : {&l, &r})
            if (side->isConstant && truthOf(side->constant) == absorbing &&
                kindOf(side->constant) != ValueKind::Null)
                return constantCondition(absorbing);
        auto isNeutral = [&](const Fragment& f) {
            return f.isConstant && kindOf(f.constant) != ValueKind::Null && truthOf(f.constant) == neutral;
        };
        if (isNeutral(l))
            return r;
        if (isNeutral(r))
            return l;
        const int precedence = isAnd ? 1 : 0;
        Fragment f;
        f.sql = wrap(l, precedence) + (isAnd ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                wrap(r, precedence);
        f.binds = l.binds + r.binds;
        f.precedence = precedence;
        return f;
    }

    const FieldResolver& m_fields;
    const FieldTypeResolver& m_types;
    const FormulaValues& m_formulas;
    Dialect m_dialect;
};

Sql toSql(const Fragment& f, bool isCondition) {
    Sql sql;
    sql.text = f.sql;
    sql.binds = f.binds;
    sql.isConstant = f.isConstant;
    if (f.isConstant) {
        if (isCondition) {
            // A condition that cannot be known is not met: no row is selected by it.
            const bool met = truthOf(f.constant) == Truth::True;
            sql.constantValue = met;
            sql.text = met ? QStringLiteral("1 = 1") : QStringLiteral("1 = 0");
        } else {
            sql.constantValue = f.constant;
        }
    }
    return sql;
}

} // namespace

Sql compileCondition(const NodePtr& node, const FieldResolver& fields, const FieldTypeResolver& types,
                     const FormulaValues& formulas, Dialect dialect) {
    if (!node) {
        Sql none;
        none.text = QStringLiteral("1 = 1");
        none.isConstant = true;
        none.constantValue = true;
        return none;
    }
    Compiler c(fields, types, formulas, dialect);
    return toSql(c.condition(*node), true);
}

Sql compileExpression(const NodePtr& node, const FieldResolver& fields, const FieldTypeResolver& types,
                      const FormulaValues& formulas, Dialect dialect) {
    if (!node) {
        Sql none;
        none.text = QStringLiteral("NULL");
        none.isConstant = true;
        return none;
    }
    Compiler c(fields, types, formulas, dialect);
    return toSql(c.value(*node), node->isCondition());
}

} // namespace oc::formula
