#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace oc::formula::detail {

// One token of a formula, with where it starts so errors can point at it.
struct Token {
    enum class Kind {
        End,
        Field,
        FormulaBrace,
        Text,
        Number,
        Identifier,
        LeftParen,
        RightParen,
        Comma,
        Compare
    };

    Kind kind = Kind::End;
    int position = 0;
    QString text;    // the token as written (for errors and for number literals)
    QString table;   // Field
    QString column;  // Field
    QString name;    // FormulaBrace, Identifier
    QVariant value;  // Text (QString), Number (qlonglong or double)
    QString compare; // Compare: "=", "<>", "<", "<=", ">", ">="
};

// Cuts a formula into tokens; the list always ends with an End token. Throws FormulaError for an
// unclosed quote or brace, a malformed field and a character that belongs to no token.
QList<Token> tokenize(const QString& text);

} // namespace oc::formula::detail
