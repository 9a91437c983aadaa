#include "FormulaLexer.h"

#include "Formula.h"
#include "TextRules.h"

namespace oc::formula::detail {

namespace {

// A word of the formula (keyword, function or report formula name) may hold any letter, unlike a
// table or column name (isPlainIdentifier): words are looked up, never put into SQL text, and an
// unknown word such as "Año" is better reported whole than as a stray character.
bool isIdentifierStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool isIdentifierPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// The rest of the formula from `from`, short enough to quote in a message.
QString excerpt(const QString& text, qsizetype from) {
    const QString rest = text.mid(from);
    return rest.size() > 20 ? rest.left(20) + QStringLiteral("…") : rest;
}

// Each reader below reads the token that starts at `i` into `t` and returns where the next one may
// start.

qsizetype readText(const QString& text, qsizetype i, Token& t) {
    const qsizetype n = text.size();
    // A quote inside a text is written twice. The empty literal '' must stay an empty text, not a
    // null one: bound as a null it would compare as SQL NULL and match nothing.
    QString value = QStringLiteral("");
    qsizetype j = i + 1;
    bool closed = false;
    while (j < n) {
        if (text.at(j) == u'\'') {
            if (j + 1 < n && text.at(j + 1) == u'\'') {
                value += u'\'';
                j += 2;
                continue;
            }
            closed = true;
            break;
        }
        value += text.at(j);
        ++j;
    }
    if (!closed)
        throw FormulaError(t.position, excerpt(text, i), QStringLiteral("falta cerrar la comilla"));
    t.kind = Token::Kind::Text;
    t.value = value;
    t.text = text.mid(i, j + 1 - i);
    return j + 1;
}

// {@Name}: a report formula by name.
void readFormulaBrace(const QString& inside, Token& t) {
    const QString name = inside.mid(1).trimmed();
    bool ok = !name.isEmpty() && isIdentifierStart(name.at(0));
    for (QChar ch : name)
        ok = ok && isIdentifierPart(ch);
    if (!ok)
        throw FormulaError(t.position, t.text, QStringLiteral("nombre de fórmula mal escrito"));
    t.kind = Token::Kind::FormulaBrace;
    t.name = name;
}

// {TABLE.COLUMN}: the names go into SQL text, so only plain SQL names.
void readField(const QString& inside, Token& t) {
    const qsizetype dot = inside.indexOf(u'.');
    const QString table = inside.left(dot).trimmed();
    const QString column = dot < 0 ? QString() : inside.mid(dot + 1).trimmed();
    if (dot < 0 || !isPlainIdentifier(table) || !isPlainIdentifier(column))
        throw FormulaError(t.position, t.text,
                           QStringLiteral("campo mal escrito, se esperaba {TABLA.COLUMNA}"));
    t.kind = Token::Kind::Field;
    t.table = table;
    t.column = column;
}

qsizetype readBraced(const QString& text, qsizetype i, Token& t) {
    const qsizetype close = text.indexOf(u'}', i + 1);
    if (close < 0)
        throw FormulaError(t.position, excerpt(text, i), QStringLiteral("falta cerrar la llave"));
    t.text = text.mid(i, close + 1 - i);
    const QString inside = text.mid(i + 1, close - i - 1).trimmed();
    if (inside.startsWith(u'@'))
        readFormulaBrace(inside, t);
    else
        readField(inside, t);
    return close + 1;
}

// A whole number when it has no decimals and fits, otherwise a double.
qsizetype readNumber(const QString& text, qsizetype i, Token& t) {
    const qsizetype n = text.size();
    qsizetype j = i + 1;
    while (j < n && text.at(j).isDigit())
        ++j;
    bool decimal = false;
    if (j + 1 < n && text.at(j) == u'.' && text.at(j + 1).isDigit()) {
        decimal = true;
        j += 2;
        while (j < n && text.at(j).isDigit())
            ++j;
    }
    t.kind = Token::Kind::Number;
    t.text = text.mid(i, j - i);
    bool ok = false;
    if (!decimal) {
        const qlonglong v = t.text.toLongLong(&ok);
        if (ok)
            t.value = v;
    }
    if (!ok) {
        const double v = t.text.toDouble(&ok);
        if (!ok)
            throw FormulaError(t.position, t.text, QStringLiteral("número no válido"));
        t.value = v;
    }
    return j;
}

qsizetype readIdentifier(const QString& text, qsizetype i, Token& t) {
    qsizetype j = i + 1;
    while (j < text.size() && isIdentifierPart(text.at(j)))
        ++j;
    t.kind = Token::Kind::Identifier;
    t.text = text.mid(i, j - i);
    t.name = t.text;
    return j;
}

qsizetype readCompare(const QString& text, qsizetype i, Token& t) {
    const QChar c = text.at(i);
    QString op = c;
    if (i + 1 < text.size()) {
        const QChar d = text.at(i + 1);
        if ((c == u'<' && (d == u'=' || d == u'>')) || (c == u'>' && d == u'='))
            op += d;
    }
    t.kind = Token::Kind::Compare;
    t.text = op;
    t.compare = op;
    return i + op.size();
}

qsizetype readToken(const QString& text, qsizetype i, Token& t) {
    const QChar c = text.at(i);
    if (c == u'\'')
        return readText(text, i, t);
    if (c == u'{')
        return readBraced(text, i, t);
    // There is no arithmetic in the language, so a '-' before a digit can only be a sign.
    if (c.isDigit() || (c == u'-' && i + 1 < text.size() && text.at(i + 1).isDigit()))
        return readNumber(text, i, t);
    if (isIdentifierStart(c))
        return readIdentifier(text, i, t);
    if (c == u'(' || c == u')' || c == u',') {
        t.kind = c == u'('   ? Token::Kind::LeftParen
                 : c == u')' ? Token::Kind::RightParen
                             : Token::Kind::Comma;
        t.text = c;
        return i + 1;
    }
    if (c == u'=' || c == u'<' || c == u'>')
        return readCompare(text, i, t);
    throw FormulaError(t.position, QString(c), QStringLiteral("carácter no válido"));
}

} // namespace

QList<Token> tokenize(const QString& text) {
    QList<Token> tokens;
    qsizetype i = 0;
    while (true) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        Token t;
        t.position = int(i);
        if (i >= text.size()) {
            t.kind = Token::Kind::End;
            tokens.append(t);
            return tokens;
        }
        i = readToken(text, i, t);
        tokens.append(t);
    }
}

} // namespace oc::formula::detail
