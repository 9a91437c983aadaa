/*
 * Turns a formula's token list into a tree of shared Node objects by recursive descent, and
 * defines the FormulaError that every rejection throws. parse and parseAssignment each build one
 * Parser over the tokens of the whole text; blank text is answered without tokenizing. The parser
 * keeps a cursor into the token list, a nesting counter, and the height of every operator node it
 * builds, and refuses a formula past either limit. The condition-versus-value checks run as each
 * operator node is built, and most errors point at the operand where the offending part starts.
 */
#include "Formula.h"
#include "FormulaLexer.h"

namespace oc::formula {

using detail::Token;

// Positions are reported one-based. An empty token is named as the end of the formula; any other
// token is quoted. message carries the same full text as what().
FormulaError::FormulaError(int position, const QString& token, const QString& detail)
    : std::runtime_error(
          QStringLiteral("Error en la fórmula en la posición %1 (%2): %3")
              .arg(position + 1)
              .arg(token.isEmpty() ? QStringLiteral("fin de la fórmula") : u'\'' + token + u'\'')
              .arg(detail)
              .toStdString()),
      position(position), token(token), message(QString::fromStdString(what())), detail(detail) {}

namespace {

struct FunctionName {
    const char* name;
    Node::Function function;
};

// Names are matched ignoring letter case, and the node keeps the spelling from this table, not the
// one the user typed.
constexpr FunctionName kFunctions[] = {
    {"Trim", Node::Function::Trim},           {"TrimLeft", Node::Function::TrimLeft},
    {"TrimRight", Node::Function::TrimRight}, {"tonumber", Node::Function::ToNumber},
    {"UpperCase", Node::Function::UpperCase}, {"LowerCase", Node::Function::LowerCase},
};

// Deeper formulas are refused: evaluating, compiling and freeing a tree recurse over it, so a formula
// nested thousands of levels deep would overflow the stack, and SQLite's parser gives up on SQL nested
// a few dozen levels deep (about 30 functions inside one another). No report needs more than a few.
constexpr int kMaxNesting = 20; // parentheses, NOT and function arguments inside one another
constexpr int kMaxHeight = 500; // levels of the tree, long AND / OR chains included

// Recursive descent over the token list. Precedence from loosest: OR, AND, NOT, comparison / LIKE,
// value. Operands of AND, OR and NOT must be conditions (or a report formula used as a switch);
// operands of a comparison must be values.
class Parser {
public:
    explicit Parser(QList<Token> tokens) : m_tokens(std::move(tokens)) {}

    // After a whole OR expression the cursor must be at the end. A stray ')' gets its own message,
    // and so does a second comparison such as a = b = c, because a comparison takes one operator
    // only.
    NodePtr formula() {
        NodePtr node = orExpression();
        const Token& t = current();
        if (t.kind == Token::Kind::RightParen)
            throw FormulaError(t.position, t.text, QStringLiteral("paréntesis de cierre sin abrir"));
        if (t.kind != Token::Kind::End)
            throw FormulaError(t.position, t.text, QStringLiteral("sobra texto después de la condición"));
        return node;
    }

    // The value goes through primary, so it may be a single literal, a parenthesised literal or
    // Date(...), and nothing may follow it. A formula reference or a field there is refused.
    std::pair<QString, QVariant> assignment() {
        const Token& nameToken = current();
        QString name;
        if (nameToken.kind == Token::Kind::FormulaBrace ||
            (nameToken.kind == Token::Kind::Identifier && !isKeyword(nameToken)))
            name = nameToken.name;
        else
            throw FormulaError(nameToken.position, nameToken.text,
                               QStringLiteral("se esperaba el nombre de una fórmula"));
        advance();
        const Token& eq = current();
        if (eq.kind != Token::Kind::Compare || eq.compare != QLatin1String("="))
            throw FormulaError(eq.position, eq.text, QStringLiteral("se esperaba '='"));
        advance();
        const Token& valueToken = current();
        const NodePtr value = primary();
        if (value->kind != Node::Kind::Text && value->kind != Node::Kind::Number &&
            value->kind != Node::Kind::Date)
            throw FormulaError(valueToken.position, valueToken.text,
                               QStringLiteral("se esperaba un texto, un número o una fecha"));
        const Token& end = current();
        if (end.kind != Token::Kind::End)
            throw FormulaError(end.position, end.text, QStringLiteral("sobra texto después del valor"));
        return {name, value->value};
    }

private:
    const Token& current() const { return m_tokens.at(m_index); }
    const Token& peek() const { return m_tokens.at(std::min<qsizetype>(m_index + 1, m_tokens.size() - 1)); }
    // The cursor never moves past the last token, so reads at the end keep returning that token
    // instead of running off the list.
    void advance() {
        if (m_index + 1 < m_tokens.size())
            ++m_index;
    }
    // Keywords are identifiers compared ignoring letter case, so 'and' also joins conditions.
    static bool isWord(const Token& t, const char* word) {
        return t.kind == Token::Kind::Identifier &&
               t.name.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    static bool isKeyword(const Token& t) {
        return isWord(t, "AND") || isWord(t, "OR") || isWord(t, "NOT") || isWord(t, "LIKE");
    }

    [[noreturn]] static void tooDeep(const Token& at) {
        throw FormulaError(at.position, at.text,
                           QStringLiteral("la fórmula tiene demasiados niveles anidados"));
    }

    // Counts one level of nesting for as long as it lives.
    struct Nesting {
        // The limit is checked before the count is raised. The destructor lowers the count both on
        // return and while an exception unwinds, so sibling subtrees do not add up. The top-level
        // expression already takes one level.
        Nesting(Parser& parser, const Token& at) : parser(parser) {
            if (parser.m_nesting >= kMaxNesting)
                tooDeep(at);
            ++parser.m_nesting;
        }
        ~Nesting() { --parser.m_nesting; }
        Parser& parser;
    };

    // Records the height of a node whose operands are set.
    NodePtr measured(const std::shared_ptr<Node>& n, const Token& at) {
        // Leaves are never stored, so a present operand missing from the map counts 1 and an
        // absent one counts 0. In a AND b AND c the first AND has height 2 and the outer one 3. A
        // chain of 499 ANDs therefore reaches height 500 and passes, and one more is refused.
        // logical loops instead of recursing, so only this check stops long chains.
        const int height = 1 + std::max(n->left ? m_heights.value(n->left.get(), 1) : 0,
                                        n->right ? m_heights.value(n->right.get(), 1) : 0);
        if (height > kMaxHeight)
            tooDeep(at);
        m_heights.insert(n.get(), height);
        return n;
    }

    // An operator node later overwrites this position and text with those of its left operand.
    static std::shared_ptr<Node> make(Node::Kind kind, const Token& at) {
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->position = at.position;
        n->token = at.text;
        return n;
    }

    // A formula reference passes because a report formula may act as a switch.
    static void requireCondition(const NodePtr& node) {
        if (!node->isCondition() && node->kind != Node::Kind::FormulaRef)
            throw FormulaError(node->position, node->token, QStringLiteral("se esperaba una condición"));
    }
    static void requireValue(const NodePtr& node) {
        if (node->isCondition())
            throw FormulaError(node->position, node->token,
                               QStringLiteral("se esperaba un valor, no una condición"));
    }

    // This builds a left-leaning chain: a OR b OR c becomes (a OR b) OR c. Both operands are
    // checked only after the right one is parsed, so a syntax error on the right is reported
    // before a type error on the left.
    NodePtr logical(Node::Kind kind, const char* word, NodePtr (Parser::*operand)()) {
        NodePtr left = (this->*operand)();
        while (isWord(current(), word)) {
            const Token op = current();
            advance();
            NodePtr right = (this->*operand)();
            requireCondition(left);
            requireCondition(right);
            auto n = make(kind, op);
            // Errors about the whole AND/OR point at its first operand, where it starts.
            n->position = left->position;
            n->token = left->token;
            n->left = left;
            n->right = right;
            left = measured(n, op);
        }
        return left;
    }

    NodePtr orExpression() {
        // Parentheses and function arguments re-enter here, so each of them costs one nesting
        // level.
        const Nesting level(*this, current());
        return logical(Node::Kind::Or, "OR", &Parser::andExpression);
    }
    NodePtr andExpression() { return logical(Node::Kind::And, "AND", &Parser::notExpression); }

    // NOT recurses into itself, so NOT NOT x is accepted and costs two levels. NOT binds tighter
    // than AND, so NOT a AND b reads as (NOT a) AND b.
    NodePtr notExpression() {
        if (isWord(current(), "NOT")) {
            const Token op = current();
            const Nesting level(*this, op);
            advance();
            NodePtr operand = notExpression();
            requireCondition(operand);
            auto n = make(Node::Kind::Not, op);
            n->left = operand;
            return measured(n, op);
        }
        return comparison();
    }

    NodePtr comparison() {
        // The right side is a primary, not another comparison, so comparisons do not chain.
        NodePtr left = primary();
        const Token& t = current();
        if (t.kind == Token::Kind::Compare) {
            const Token op = t;
            advance();
            NodePtr right = primary();
            requireValue(left);
            requireValue(right);
            auto n = make(Node::Kind::Compare, op);
            n->position = left->position;
            n->token = left->token;
            n->op = op.compare == u"="    ? Node::Op::Eq
                    : op.compare == u"<>" ? Node::Op::Ne
                    : op.compare == u"<"  ? Node::Op::Lt
                    : op.compare == u"<=" ? Node::Op::Le
                    : op.compare == u">"  ? Node::Op::Gt
                                          : Node::Op::Ge;
            n->left = left;
            n->right = right;
            return measured(n, op);
        }
        if (isWord(t, "LIKE")) {
            advance();
            const Token& pattern = current();
            // The pattern must be a quoted text written right after LIKE; a field or formula there
            // is refused. The node keeps both the decoded value and the text as written.
            if (pattern.kind != Token::Kind::Text)
                throw FormulaError(pattern.position, pattern.text,
                                   QStringLiteral("se esperaba un patrón entre comillas después de LIKE"));
            requireValue(left);
            auto n = make(Node::Kind::Like, t);
            n->position = left->position;
            n->token = left->token;
            n->left = left;
            n->value = pattern.value;
            n->literal = pattern.text;
            advance();
            return measured(n, t);
        }
        return left;
    }

    // What stands between '(' and ')' of a function: exactly one value.
    NodePtr functionArgument(const Token& name) {
        // An empty argument list and a second argument each get their own message. A condition
        // inside the parentheses is refused only after the ')' is found.
        const Token open = current();
        advance();
        if (current().kind == Token::Kind::RightParen)
            throw FormulaError(current().position, current().text, QStringLiteral("se esperaba un valor"));
        NodePtr arg = orExpression();
        if (current().kind == Token::Kind::Comma)
            throw FormulaError(current().position, current().text,
                               QStringLiteral("la función %1 lleva un solo argumento").arg(name.text));
        closeParen(open);
        requireValue(arg);
        return arg;
    }

    void closeParen(const Token& open) {
        const Token& t = current();
        if (t.kind == Token::Kind::RightParen) {
            advance();
            return;
        }
        // At the end of the formula there is no token to show, so the error points back at the
        // unclosed '('.
        if (t.kind == Token::Kind::End)
            throw FormulaError(open.position, open.text, QStringLiteral("falta cerrar el paréntesis"));
        throw FormulaError(t.position, t.text, QStringLiteral("se esperaba ')'"));
    }

    // Date(yyyy,mm,dd): three whole numbers that make a real day.
    NodePtr dateConstant(const Token& name) {
        const Token open = current();
        advance();
        int parts[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            if (k > 0) {
                if (current().kind != Token::Kind::Comma) {
                    if (current().kind == Token::Kind::End)
                        throw FormulaError(open.position, open.text,
                                           QStringLiteral("falta cerrar el paréntesis"));
                    throw FormulaError(current().position, current().text, QStringLiteral("se esperaba ','"));
                }
                advance();
            }
            const Token& num = current();
            // Each part must be a Number token the lexer typed as a whole number (LongLong).
            if (num.kind != Token::Kind::Number || num.value.metaType().id() != QMetaType::LongLong)
                throw FormulaError(num.position, num.text,
                                   QStringLiteral("se esperaba un número entero en Date(año,mes,día)"));
            parts[k] = int(num.value.toLongLong());
            advance();
        }
        closeParen(open);
        // A day that does not exist, such as the 31st of month 2, fails here, and the error points
        // at the name Date, not at the parts.
        const QDate date(parts[0], parts[1], parts[2]);
        // Four-digit years only: a date is bound as ISO text, which has no form for the others.
        if (!date.isValid() || date.year() < 1 || date.year() > 9999)
            throw FormulaError(name.position, name.text, QStringLiteral("la fecha no es válida"));
        auto n = make(Node::Kind::Date, name);
        n->value = date;
        return n;
    }

    NodePtr primary() {
        // The token is copied before the cursor moves. A parenthesised expression returns its
        // inner node without a node of its own, so (a) and a build the same tree.
        const Token t = current();
        switch (t.kind) {
        case Token::Kind::LeftParen: {
            advance();
            if (current().kind == Token::Kind::RightParen)
                throw FormulaError(current().position, current().text,
                                   QStringLiteral("se esperaba un valor"));
            NodePtr inner = orExpression();
            closeParen(t);
            return inner;
        }
        case Token::Kind::Field: {
            advance();
            auto n = make(Node::Kind::Field, t);
            n->table = t.table;
            n->column = t.column;
            return n;
        }
        case Token::Kind::FormulaBrace: {
            advance();
            auto n = make(Node::Kind::FormulaRef, t);
            n->name = t.name;
            return n;
        }
        case Token::Kind::Text:
        case Token::Kind::Number: {
            advance();
            auto n = make(t.kind == Token::Kind::Text ? Node::Kind::Text : Node::Kind::Number, t);
            n->value = t.value;
            n->literal = t.text;
            return n;
        }
        case Token::Kind::Identifier: {
            if (isKeyword(t))
                break;
            advance();
            // An identifier without '(' after it is a reference to a report formula; with '(' it
            // must be Date or a function from kFunctions.
            if (current().kind != Token::Kind::LeftParen) {
                auto n = make(Node::Kind::FormulaRef, t);
                n->name = t.name;
                return n;
            }
            if (t.name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0)
                return dateConstant(t);
            for (const auto& f : kFunctions) {
                if (t.name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
                    auto n = make(Node::Kind::Function, t);
                    n->function = f.function;
                    n->name = QLatin1String(f.name);
                    n->left = functionArgument(t);
                    return measured(n, t);
                }
            }
            throw FormulaError(t.position, t.text, QStringLiteral("función desconocida '%1'").arg(t.text));
        }
        default:
            break;
        }
        throw FormulaError(t.position, t.text, QStringLiteral("se esperaba un valor"));
    }

    QList<Token> m_tokens;
    qsizetype m_index = 0;
    int m_nesting = 0;
    // Keyed by node address. An entry is added when a node is measured, and only operator and
    // function nodes are measured.
    QHash<const Node*, int> m_heights;
};

// Any white space, not only blanks: the lexer skips all of it between tokens, so such a text holds no
// formula.
bool isBlankText(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

NodePtr parse(const QString& text) {
    // Blank or whitespace-only text yields a null tree rather than an error; malformed text throws
    // FormulaError.
    if (isBlankText(text))
        return nullptr;
    return Parser(detail::tokenize(text)).formula();
}

std::optional<std::pair<QString, QVariant>> parseAssignment(const QString& text) {
    // nullopt only for blank text; a malformed assignment throws.
    if (isBlankText(text))
        return std::nullopt;
    return Parser(detail::tokenize(text)).assignment();
}

} // namespace oc::formula
