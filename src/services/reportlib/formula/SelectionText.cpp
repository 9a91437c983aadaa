/*
 * Reads a parsed condition tree back for display: a header text that sums up what each field is
 * restricted to, plus the distinct fields and formula names the tree uses. The summary looks only
 * at the top-level AND chain, and within it only at comparisons and LIKE between a field and a
 * literal; the field may sit under functions. Fields are keyed by upper-cased table.column, so
 * differences in letter case do not split a field.
 */
#include "Formula.h"
#include "FormulaValueRules.h"

#include <QLocale>

namespace oc::formula {

using namespace detail;

namespace {

// Pre-order walk: a node is visited before its operands, left before right. This fixes the order
// in which fieldsOf and formulasOf list names.
void collect(const NodePtr& node, Node::Kind kind, const std::function<void(const Node&)>& visit) {
    if (!node)
        return;
    if (node->kind == kind)
        visit(*node);
    collect(node->left, kind, visit);
    collect(node->right, kind, visit);
}

// The field under a chain of functions (TrimLeft(TrimRight({X.Y})) is still a range on {X.Y}).
const Node* rangeField(const NodePtr& node) {
    const Node* n = node.get();
    while (n && n->kind == Node::Kind::Function)
        n = n->left.get();
    return n && n->kind == Node::Kind::Field ? n : nullptr;
}

bool isLiteral(const NodePtr& node) {
    return node && (node->kind == Node::Kind::Text || node->kind == Node::Kind::Number ||
                    node->kind == Node::Kind::Date);
}

// A literal as the header shows it: dates dd/MM/yyyy, numbers in the user's format with the
// decimals written, texts as they are.
QString shown(const Node& literal) {
    switch (literal.kind) {
    case Node::Kind::Date:
        return literal.value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case Node::Kind::Number: {
        // Decimals are counted from the literal as written, so "1.50" keeps two and shows as 1,50
        // under a decimal-comma locale, while "7" shows none.
        const qsizetype dot = literal.literal.indexOf(u'.');
        const int decimals = dot < 0 ? 0 : int(literal.literal.size() - dot - 1);
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(literal.value.toDouble(), 'f', decimals);
    }
    default:
        return literal.value.toString();
    }
}

// Every pattern and every equal or different value is kept, but each bound holds only the last one
// seen, so x >= 1 AND x >= 5 shows "desde 5".
struct FieldRanges {
    QString label;
    QStringList patterns;
    QStringList equal;
    QStringList different;
    QString lower;
    bool lowerInclusive = true;
    QString upper;
    bool upperInclusive = true;

    QString text() const {
        QStringList parts = patterns + equal;
        // Two inclusive bounds read as "A a B", or as just A when they are equal. Otherwise each
        // bound is worded by its own inclusiveness, for example "mayor que 1 hasta 9".
        if (!lower.isEmpty() && !upper.isEmpty() && lowerInclusive && upperInclusive) {
            parts << (lower == upper ? lower : lower + QStringLiteral(" a ") + upper);
        } else {
            QStringList range;
            if (!lower.isEmpty())
                range << (lowerInclusive ? QStringLiteral("desde ") : QStringLiteral("mayor que ")) + lower;
            if (!upper.isEmpty())
                range << (upperInclusive ? QStringLiteral("hasta ") : QStringLiteral("menor que ")) + upper;
            if (!range.isEmpty())
                parts << range.join(u' ');
        }
        for (const QString& d : different)
            parts << QStringLiteral("distinto de ") + d;
        return label + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    }
};

// This flattens nested ANDs left to right. An OR or NOT stays whole and is later skipped by
// describeSelection.
void conjuncts(const NodePtr& node, QList<NodePtr>& out) {
    if (node->kind == Node::Kind::And) {
        conjuncts(node->left, out);
        conjuncts(node->right, out);
    } else {
        out << node;
    }
}

} // namespace

QString describeSelection(const NodePtr& node, const QHash<QString, QString>& labels) {
    if (!node)
        return QString();
    QList<NodePtr> parts;
    conjuncts(node, parts);

    QStringList order;
    QHash<QString, FieldRanges> ranges;
    // The first time a field is seen fixes its place in the output and its label. The label is
    // looked up by the upper-cased key and falls back to the column name.
    auto entry = [&](const Node& field) -> FieldRanges& {
        const QString key = (field.table + u'.' + field.column).toUpper();
        if (!ranges.contains(key)) {
            order << key;
            ranges[key].label = labels.value(key, field.column);
        }
        return ranges[key];
    };

    for (const NodePtr& part : parts) {
        if (part->kind == Node::Kind::Like) {
            if (const Node* field = rangeField(part->left))
                entry(*field).patterns << part->value.toString();
            continue;
        }
        if (part->kind != Node::Kind::Compare)
            continue;
        const Node* field = rangeField(part->left);
        NodePtr literal = part->right;
        Node::Op op = part->op;
        if (!field || !isLiteral(literal)) {
            // Written the other way round: 'P001' <= {X.Proveedor}.
            field = rangeField(part->right);
            literal = part->left;
            // The operator is mirrored so the bound keeps its meaning: 'P001' <= {X.Proveedor}
            // becomes a lower bound, shown as "desde P001".
            op = op == Node::Op::Lt   ? Node::Op::Gt
                 : op == Node::Op::Le ? Node::Op::Ge
                 : op == Node::Op::Gt ? Node::Op::Lt
                 : op == Node::Op::Ge ? Node::Op::Le
                                      : op;
        }
        // A comparison between two fields, or one with no literal side, adds nothing to the
        // summary.
        if (!field || !isLiteral(literal))
            continue;
        FieldRanges& r = entry(*field);
        const QString v = shown(*literal);
        switch (op) {
        case Node::Op::Eq:
            r.equal << v;
            break;
        case Node::Op::Ne:
            r.different << v;
            break;
        case Node::Op::Ge:
        case Node::Op::Gt:
            r.lower = v;
            r.lowerInclusive = op == Node::Op::Ge;
            break;
        case Node::Op::Le:
        case Node::Op::Lt:
            r.upper = v;
            r.upperInclusive = op == Node::Op::Le;
            break;
        }
    }

    QStringList texts;
    for (const QString& key : order)
        texts << ranges.value(key).text();
    return texts.join(QStringLiteral(" · "));
}

// Distinct by upper-cased table.column, keeping the spelling of the first occurrence in pre-order.
QList<QPair<QString, QString>> fieldsOf(const NodePtr& node) {
    QList<QPair<QString, QString>> fields;
    QStringList seen;
    collect(node, Node::Kind::Field, [&](const Node& n) {
        const QString key = (n.table + u'.' + n.column).toUpper();
        if (!seen.contains(key)) {
            seen << key;
            fields.append({n.table, n.column});
        }
    });
    return fields;
}

// Distinct ignoring letter case, keeping the first spelling met.
QStringList formulasOf(const NodePtr& node) {
    QStringList names;
    QStringList seen;
    collect(node, Node::Kind::FormulaRef, [&](const Node& n) {
        if (!seen.contains(n.name.toUpper())) {
            seen << n.name.toUpper();
            names << n.name;
        }
    });
    return names;
}

} // namespace oc::formula
