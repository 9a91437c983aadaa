/*
 * Loads a report file and turns it into a ReportDefinition, refusing every fault with a
 * ServiceError whose text names the file and, where it can, the line. readReportFile reads the
 * bytes under checks of file kind and size. documentOf refuses empty, too deeply nested or
 * non-object JSON. parseReportDefinition then walks the object part by part through a Reader,
 * whose typed getters check each key and value. When a check fails, Reader::fail uses PathLocator
 * to find where the faulty path starts in the raw text, because QJsonDocument keeps no positions,
 * and turns that offset into a line number.
 */
#include "ReportDefinition.h"

#include "DataSession.h"
#include "ReportErrors.h"
#include "TextRules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oc::report {

// Fields compare without regard to letter case; the first match wins, and null means no column has
// that field.
const Column* ReportDefinition::column(const QString& field) const {
    for (const Column& c : columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// The same lookup over summary columns, by their column's field. summaryFrom relies on the null
// result to refuse a field listed twice.
const SummaryColumn* Summary::column(const QString& field) const {
    for (const SummaryColumn& c : columns)
        if (c.column.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

namespace {

// Each parser error gets its own phrase for the message documentOf builds. NoError and any code
// not listed fall through to a generic phrase.
QString parseErrorText(QJsonParseError::ParseError e) {
    switch (e) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("falta cerrar un objeto con '}'");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("falta ':' después de un nombre");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("falta cerrar una lista con ']'");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("falta una ',' entre dos valores");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("hay un valor que no es válido");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("el archivo termina en medio de un número");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("hay un número que no es válido");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("hay una secuencia de escape que no es válida");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("hay texto que no es UTF-8 válido");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("falta cerrar un texto con '\"'");
    case QJsonParseError::MissingObject:
        return QStringLiteral("se esperaba un objeto");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("hay demasiados niveles anidados");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("el documento es demasiado grande");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("hay contenido después del final del documento");
    case QJsonParseError::NoError:
        break;
    }
    return QStringLiteral("error de formato");
}

int lineAt(const QByteArray& content, qsizetype offset) {
    offset = qBound<qsizetype>(0, offset, content.size());
    return int(std::count(content.cbegin(), content.cbegin() + offset, '\n')) + 1;
}

// Report files nest a few levels (a column's "ratioOf" list is the deepest); anything deeper is not
// one of ours, and refusing it before parsing keeps every walk over the document shallow.
constexpr int kMaxNesting = 32;

// A report file is a few kilobytes; anything past this is not one.
constexpr qsizetype kMaxReportFileSize = 4 * 1024 * 1024;

// Keys and names quoted back to the user are cut: a message box is no place for a megabyte.
QString shortened(const QString& text) {
    // Texts of up to 60 characters are kept whole; longer ones keep their first 60 and end in an
    // ellipsis.
    constexpr qsizetype kMax = 60;
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("…");
}

// Where the nesting of objects and lists first goes past `limit` levels, or -1. Brackets inside
// texts do not count.
qsizetype tooDeepAt(const QByteArray& text, int limit) {
    // A backslash inside a text skips the byte after it, so an escaped quote does not end the
    // text. Closing brackets lower the depth without any check; unbalanced text is left to the
    // JSON parser that runs after this scan. With limit 32, a text of 33 '[' returns the offset of
    // the 33rd.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return i;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return -1;
}

// Where the value at a path ("columns[2].width", or "columns[2].width#key" for its key) starts in a
// valid JSON text; QJsonDocument keeps no positions. Only the branch that leads to the path is
// entered and every other value is skipped over, so one search is one pass over the text and holds
// no more than the key being read: a file of long nested keys costs no more than its size.
class PathLocator {
public:
    // A path ending in "#key" asks for the position of the key's opening quote instead of its
    // value. The suffix is cut off, so the rest of the path is compared as usual.
    PathLocator(const QByteArray& text, const QString& path) : m_text(text), m_path(path) {
        if (m_path.endsWith(QLatin1String("#key"))) {
            m_path.chop(4);
            m_wantKey = true;
        }
    }

    // Searches from the start of the text with nothing of the path matched yet; -1 means the path
    // was not found.
    qsizetype find() { return value(0); }

private:
    void skipSpace() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    void skipString() {
        // Works on raw bytes: a backslash skips the byte after it, which covers escaped quotes.
        // The text is valid JSON here, since a Reader exists only after documentOf has parsed it.
        ++m_pos; // opening quote
        while (m_pos < m_text.size() && m_text[m_pos] != '"')
            m_pos += m_text[m_pos] == '\\' ? 2 : 1;
        ++m_pos;
    }
    QString string() {
        // Collects the key's bytes, taking the byte after each backslash as it stands (\" gives
        // "), then decodes them as UTF-8 to compare with the path.
        QByteArray out;
        ++m_pos; // opening quote
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            if (m_text[m_pos] == '\\' && m_pos + 1 < m_text.size())
                ++m_pos;
            out += m_text[m_pos++];
        }
        ++m_pos;
        return QString::fromUtf8(out);
    }
    // Past the value that starts here, whatever it holds, without recursion.
    void skipValue() {
        // Strings, objects and lists get their own handling. Any other value (a number, true,
        // false, null) ends at the first comma, closing bracket or white space.
        skipSpace();
        if (m_pos >= m_text.size())
            return;
        const char c = m_text[m_pos];
        if (c == '"') {
            skipString();
            return;
        }
        if (c != '{' && c != '[') {
            while (m_pos < m_text.size() && !QByteArrayView(",}] \t\r\n").contains(m_text[m_pos]))
                ++m_pos;
            return;
        }
        // Objects and lists are skipped by counting brackets outside strings, so the walk needs no
        // recursion however deep the value is. The value ends when the count returns to zero.
        int depth = 0;
        while (m_pos < m_text.size()) {
            const char b = m_text[m_pos];
            if (b == '"') {
                skipString();
                continue;
            }
            ++m_pos;
            if (b == '{' || b == '[')
                ++depth;
            else if ((b == '}' || b == ']') && --depth == 0)
                return;
        }
    }
    // Does the path continue with `step` after its first `matched` characters?
    bool continuesWith(qsizetype matched, const QString& step) const {
        // A step matches when it is a prefix of what is left of the path. For "columns[2].width"
        // at matched 0, the key "columns" continues it; inside that list, "[2]" continues it at
        // matched 7.
        return QStringView(m_path).mid(matched).startsWith(step);
    }
    // The value here has the path's first `matched` characters as its path.
    qsizetype value(qsizetype matched) {
        // Once the whole path is matched, the value starts here. In key mode the key's position is
        // returned earlier, by the caller's loop.
        skipSpace();
        if (m_pos >= m_text.size())
            return -1;
        if (matched == m_path.size() && !m_wantKey)
            return m_pos;
        const char c = m_text[m_pos];
        if (c != '{' && c != '[') {
            skipValue();
            return -1;
        }
        // Inside an object each member's step is "." plus its key, with no dot at the root. Inside
        // a list it is "[index]", counted from 0 over every element, matching or not.
        const bool isObject = c == '{';
        const char close = isObject ? '}' : ']';
        int index = 0;
        ++m_pos;
        for (;;) {
            skipSpace();
            // A closed container ends without a match. The position moves past the closing bracket
            // so the enclosing walk resumes after it.
            if (m_pos >= m_text.size() || m_text[m_pos] == close) {
                ++m_pos;
                return -1;
            }
            if (m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            QString step;
            qsizetype keyPos = -1;
            if (isObject) {
                keyPos = m_pos;
                const QString key = string();
                skipSpace();
                ++m_pos; // ':'
                step = matched == 0 ? key : u'.' + key;
            } else {
                step = QStringLiteral("[%1]").arg(index++);
            }
            // Members off the path are skipped whole, so each level enters at most one branch at a
            // time.
            if (!continuesWith(matched, step)) {
                skipValue();
                continue;
            }
            const qsizetype next = matched + step.size();
            // For "columns[2].width#key", the member "width" inside columns[2] completes the path,
            // and the position of its key's quote is returned.
            if (next == m_path.size() && m_wantKey && keyPos >= 0)
                return keyPos;
            // When a matching branch yields nothing, for example when the path goes deeper than
            // the value does, the search goes on with the following members.
            const qsizetype found = value(next);
            if (found >= 0)
                return found;
        }
    }

    const QByteArray& m_text;
    QString m_path;
    bool m_wantKey = false;
    qsizetype m_pos = 0;
};

// Walks the document, checking each key and value against what the format allows.
class Reader {
public:
    // The content is held by reference, so it must outlive the Reader; parseReportDefinition keeps
    // both in one scope.
    Reader(const QByteArray& content, const QString& path) : m_content(content), m_path(path) {}

    // Every fault the reader finds ends here. For a key fault (atKey) the key's own position is
    // sought first and the value's is the fallback. When neither is found, or `where` is empty,
    // the message carries no line. An unknown root key "colour" is sought as "colour#key", and the
    // line of its quote is reported.
    [[noreturn]] void fail(const QString& where, const QString& what, bool atKey = false) const {
        qsizetype offset = -1;
        if (!where.isEmpty()) {
            offset = PathLocator(m_content, atKey ? where + QStringLiteral("#key") : where).find();
            if (offset < 0 && atKey)
                offset = PathLocator(m_content, where).find();
        }
        const QString place =
            offset >= 0 ? QStringLiteral(" (línea %1)").arg(lineAt(m_content, offset)) : QString();
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("El archivo de informe %1 no es válido%2: %3.").arg(m_path, place, what),
            errorSource());
    }

    // Root keys get no leading dot: join("", "title") is "title", and join("summary", "key") is
    // "summary.key".
    static QString join(const QString& path, const QString& key) {
        return path.isEmpty() ? key : path + u'.' + key;
    }

    // Keys compare with their letter case as written. The first key not in `allowed`, in the
    // object's sorted key order, is reported, together with the list of keys allowed.
    void checkKeys(const QJsonObject& o, const QString& path, const QStringList& allowed) const {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!allowed.contains(it.key()))
                fail(join(path, it.key()),
                     QStringLiteral("la clave «%1» no se conoce%2 (se admiten: %3)")
                         .arg(shortened(it.key()),
                              path.isEmpty() ? QString() : QStringLiteral(" en «%1»").arg(path),
                              allowed.join(QStringLiteral(", "))),
                     true);
    }

    // Missing and null count alike: they yield `fallback` unless `required`. A required text of
    // only spaces is refused too, but a text that passes is returned untrimmed.
    QString text(const QJsonObject& o, const QString& path, const QString& key, bool required = false,
                 const QString& fallback = QString()) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) {
            if (required)
                fail(path, QStringLiteral("falta «%1»").arg(join(path, key)));
            return fallback;
        }
        if (!v.isString())
            fail(join(path, key), QStringLiteral("«%1» debe ser un texto").arg(join(path, key)));
        if (required && v.toString().trimmed().isEmpty())
            fail(join(path, key), QStringLiteral("«%1» no puede estar vacío").arg(join(path, key)));
        return v.toString();
    }

    // Any JSON number passes, fractions included. Range checks belong to the callers (width,
    // decimals, bars, version).
    double number(const QJsonObject& o, const QString& path, const QString& key, double fallback) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (!v.isDouble())
            fail(join(path, key), QStringLiteral("«%1» debe ser un número").arg(join(path, key)));
        return v.toDouble();
    }

    bool boolean(const QJsonObject& o, const QString& path, const QString& key, bool fallback) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (!v.isBool())
            fail(join(path, key), QStringLiteral("«%1» debe ser true o false").arg(join(path, key)));
        return v.toBool();
    }

    // Absent or null gives an empty object. Callers that must tell absence from {} check
    // root.contains themselves (lines, totals, summary, chart).
    QJsonObject object(const QJsonObject& o, const QString& path, const QString& key) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return {};
        if (!v.isObject())
            fail(join(path, key), QStringLiteral("«%1» debe ser un objeto").arg(join(path, key)));
        return v.toObject();
    }

    QJsonArray array(const QJsonObject& o, const QString& path, const QString& key) const {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return {};
        if (!v.isArray())
            fail(join(path, key), QStringLiteral("«%1» debe ser una lista").arg(join(path, key)));
        return v.toArray();
    }

    // Each entry must be a text that is a plain identifier, because these names go into SQL. The
    // entry's index goes into the path of any fault, e.g. "groups[0].sums[1]".
    QStringList names(const QJsonObject& o, const QString& path, const QString& key) const {
        QStringList out;
        const QJsonArray a = array(o, path, key);
        for (int i = 0; i < a.size(); ++i) {
            const QString where = QStringLiteral("%1[%2]").arg(join(path, key)).arg(i);
            if (!a[i].isString())
                fail(where, QStringLiteral("«%1» debe ser un nombre de columna").arg(where));
            out << identifier(a[i].toString(), where);
        }
        return out;
    }

    // A name that goes into SQL text: only plain identifiers.
    QString identifier(const QString& name, const QString& where) const {
        if (!isPlainIdentifier(name))
            fail(where, QStringLiteral("«%1» no es un nombre de columna válido").arg(shortened(name)));
        return name;
    }

    // An absent or empty text keeps the fallback. Any other text must be a colour that
    // QColor::fromString reads, such as "#FFF2CC".
    QColor color(const QJsonObject& o, const QString& path, const QString& key,
                 const QColor& fallback) const {
        const QString t = text(o, path, key);
        if (t.isEmpty())
            return fallback;
        const QColor c = QColor::fromString(t);
        if (!c.isValid())
            fail(join(path, key),
                 QStringLiteral("«%1» no es un color (se espera por ejemplo \"#FFF2CC\")").arg(shortened(t)));
        return c;
    }

    // A single text serves both dialects, and an object must give both, each non-empty. `required`
    // checks only the SQLite text, which both forms fill.
    DialectText dialectText(const QJsonObject& o, const QString& path, const QString& key,
                            bool required) const {
        const QJsonValue v = o.value(key);
        const QString where = join(path, key);
        DialectText out;
        if (v.isString()) {
            out.sqlite = out.postgresql = v.toString();
        } else if (v.isObject()) {
            const QJsonObject d = v.toObject();
            checkKeys(d, where, {QStringLiteral("sqlite"), QStringLiteral("postgresql")});
            out.sqlite = text(d, where, QStringLiteral("sqlite"), true);
            out.postgresql = text(d, where, QStringLiteral("postgresql"), true);
        } else if (!v.isUndefined() && !v.isNull()) {
            fail(where, QStringLiteral("«%1» debe ser un texto o un objeto con \"sqlite\" y \"postgresql\"")
                            .arg(where));
        }
        if (required && out.sqlite.trimmed().isEmpty())
            fail(path, QStringLiteral("falta «%1»").arg(where));
        return out;
    }

    // Checks a formula's syntax now, so a bad report file is refused when it is read.
    QString formulaText(const QJsonObject& o, const QString& path, const QString& key,
                        bool required = false) const {
        // The parse only checks the syntax. Its result is dropped, and the text is returned as
        // written.
        const QString t = text(o, path, key, required);
        try {
            formula::parse(t);
        } catch (const formula::FormulaError& e) {
            fail(join(path, key),
                 QStringLiteral("la fórmula «%1» no se puede leer: %2").arg(join(path, key), e.message));
        }
        return t;
    }

    const QByteArray& m_content;
    QString m_path;
};

// The text is lower-cased first, so "Right" and "RIGHT" are accepted. Absent or empty gives the
// format's default alignment.
Align alignFrom(const Reader& r, const QJsonObject& o, const QString& path, Align fallback) {
    const QString t = r.text(o, path, QStringLiteral("align")).toLower();
    if (t.isEmpty())
        return fallback;
    if (t == u"left")
        return Align::Left;
    if (t == u"right")
        return Align::Right;
    if (t == u"center")
        return Align::Center;
    // fail is [[noreturn]], so no return is needed after it.
    r.fail(Reader::join(path, QStringLiteral("align")),
           QStringLiteral("«%1» no es una alineación (left, center o right)").arg(t));
}

Column columnFrom(const Reader& r, const QJsonValue& v, const QString& path,
                  const QStringList& otherKeys = {}) {
    if (!v.isObject())
        r.fail(path, QStringLiteral("«%1» debe ser un objeto").arg(path));
    const QJsonObject o = v.toObject();
    // `otherKeys` lets a summary column accept "sql" beside the usual keys.
    r.checkKeys(o, path,
                QStringList{QStringLiteral("field"), QStringLiteral("header"), QStringLiteral("width"),
                            QStringLiteral("align"), QStringLiteral("format"), QStringLiteral("decimals"),
                            QStringLiteral("ratioOf")} +
                    otherKeys);
    Column c;
    c.field = r.identifier(r.text(o, path, QStringLiteral("field"), true),
                           Reader::join(path, QStringLiteral("field")));
    c.header = r.text(o, path, QStringLiteral("header"));
    // The width defaults to 10 and must be above zero; no upper bound is checked here.
    c.width = r.number(o, path, QStringLiteral("width"), 10);
    if (c.width <= 0)
        r.fail(Reader::join(path, QStringLiteral("width")),
               QStringLiteral("el ancho debe ser mayor que cero"));

    // An absent format means "text"; the value is lower-cased before the table lookup.
    const QString format = r.text(o, path, QStringLiteral("format"), false, QStringLiteral("text")).toLower();
    struct Known {
        const char16_t* name;
        ValueFormat format;
        int decimals;
        Align align;
    };
    // Each format carries its default decimals and alignment. "amount" reads the same as "number",
    // and "percent" defaults to 1 decimal, right-aligned.
    static const Known known[] = {
        {u"text", ValueFormat::Text, 0, Align::Left},
        {u"integer", ValueFormat::Integer, 0, Align::Right},
        {u"number", ValueFormat::Number, 2, Align::Right},
        {u"amount", ValueFormat::Number, 2, Align::Right},
        {u"date", ValueFormat::Date, 0, Align::Center},
        {u"yesno", ValueFormat::YesNo, 0, Align::Center},
        {u"percent", ValueFormat::Percent, 1, Align::Right},
    };
    const Known* k = nullptr;
    for (const Known& candidate : known)
        if (format == candidate.name)
            k = &candidate;
    if (!k)
        r.fail(Reader::join(path, QStringLiteral("format")),
               QStringLiteral("«%1» no es un formato (text, integer, number, amount, date, yesno o percent)")
                   .arg(shortened(format)));
    c.format = k->format;
    // Checked before the conversion: a number beyond int's range has no int value.
    const double decimals = r.number(o, path, QStringLiteral("decimals"), k->decimals);
    // Fractions within 0..4 pass: 2.7 passes this check and the int conversion below makes it 2.
    if (!(decimals >= 0 && decimals <= 4))
        r.fail(Reader::join(path, QStringLiteral("decimals")), QStringLiteral("los decimales van de 0 a 4"));
    c.decimals = int(decimals);
    c.align = alignFrom(r, o, path, k->align);
    c.ratioOf = r.names(o, path, QStringLiteral("ratioOf"));
    // Either no ratioOf or exactly two names. requireRatioParts later checks that both are report
    // columns.
    if (!c.ratioOf.isEmpty() && c.ratioOf.size() != 2)
        r.fail(Reader::join(path, QStringLiteral("ratioOf")),
               QStringLiteral("«ratioOf» lleva dos columnas: la parte y el todo"));
    return c;
}

// Each entry is either a bare column name, sorted ascending, or an object with "field" and an
// optional "descending".
QList<SortKey> sortKeysFrom(const Reader& r, const QJsonObject& o, const QString& path, const QString& key) {
    QList<SortKey> out;
    const QJsonArray a = r.array(o, path, key);
    for (int i = 0; i < a.size(); ++i) {
        const QString where = QStringLiteral("%1[%2]").arg(Reader::join(path, key)).arg(i);
        SortKey s;
        if (a[i].isString()) {
            s.field = r.identifier(a[i].toString(), where);
        } else if (a[i].isObject()) {
            const QJsonObject so = a[i].toObject();
            r.checkKeys(so, where, {QStringLiteral("field"), QStringLiteral("descending")});
            s.field = r.identifier(r.text(so, where, QStringLiteral("field"), true),
                                   Reader::join(where, QStringLiteral("field")));
            s.descending = r.boolean(so, where, QStringLiteral("descending"), false);
        } else {
            r.fail(where, QStringLiteral("«%1» debe ser un nombre de columna o un objeto").arg(where));
        }
        out << s;
    }
    return out;
}

formula::FieldType fieldTypeFrom(const Reader& r, const QJsonObject& o, const QString& path) {
    // An absent type means text; the value is lower-cased, so "Number" is accepted.
    const QString t = r.text(o, path, QStringLiteral("type"), false, QStringLiteral("text")).toLower();
    if (t == u"text")
        return {formula::FieldType::Text};
    if (t == u"number")
        return {formula::FieldType::Number};
    if (t == u"date")
        return {formula::FieldType::Date};
    r.fail(Reader::join(path, QStringLiteral("type")),
           QStringLiteral("«%1» no es un tipo (text, number o date)").arg(shortened(t)));
}

// The document of a report file: refused when it is empty, nested too deep, not JSON or not an object.
QJsonObject documentOf(const QByteArray& content, const QString& path) {
    // Checks go from cheapest to dearest: emptiness, then the nesting scan, which runs before the
    // parser so that input nested too deeply is refused without being parsed.
    if (content.trimmed().isEmpty())
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("El archivo de informe %1 está vacío.").arg(path), errorSource());
    if (const qsizetype deep = tooDeepAt(content, kMaxNesting); deep >= 0)
        throw ServiceError(ServiceError::InvalidArgument,
                           QStringLiteral("El archivo de informe %1 no es válido (línea %2): hay más de %3 "
                                          "niveles anidados.")
                               .arg(path)
                               .arg(lineAt(content, deep))
                               .arg(kMaxNesting),
                           errorSource());
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &pe);
    if (pe.error != QJsonParseError::NoError) {
        // The column counts bytes from the one after the last newline before the offset. An error
        // at offset 10 on a line that starts at offset 7 is column 4.
        const qsizetype lineStart = content.lastIndexOf('\n', qMax(0, pe.offset - 1)) + 1;
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("El archivo de informe %1 no es un JSON válido (línea %2, columna %3): %4.")
                .arg(path)
                .arg(lineAt(content, pe.offset))
                .arg(pe.offset - lineStart + 1)
                .arg(parseErrorText(pe.error)),
            errorSource());
    }
    if (!doc.isObject())
        throw ServiceError(
            ServiceError::InvalidArgument,
            QStringLiteral("El archivo de informe %1 no es válido: el documento debe ser un objeto JSON.")
                .arg(path),
            errorSource());
    return doc.object();
}

void readPage(const Reader& r, const QJsonObject& root, ReportDefinition& def) {
    // Both page settings are lower-cased before matching, so "Landscape" or "LETTER" are accepted.
    // The defaults are portrait and A4.
    const QString orientation =
        r.text(root, QString(), QStringLiteral("orientation"), false, QStringLiteral("portrait")).toLower();
    if (orientation == u"portrait")
        def.orientation = QPageLayout::Portrait;
    else if (orientation == u"landscape")
        def.orientation = QPageLayout::Landscape;
    else
        r.fail(QStringLiteral("orientation"),
               QStringLiteral("«%1» no es una orientación (portrait o landscape)").arg(orientation));

    const QString paper =
        r.text(root, QString(), QStringLiteral("paper"), false, QStringLiteral("A4")).toLower();
    if (paper == u"a4")
        def.paper = QPageSize::A4;
    else if (paper == u"letter")
        def.paper = QPageSize::Letter;
    else if (paper == u"legal")
        def.paper = QPageSize::Legal;
    else
        r.fail(QStringLiteral("paper"),
               QStringLiteral("«%1» no es un papel (A4, Letter o Legal)").arg(paper));
}

QList<ComputedField> computedFieldsFrom(const Reader& r, const QJsonObject& root) {
    QList<ComputedField> out;
    const QJsonArray fields = r.array(root, QString(), QStringLiteral("fields"));
    for (int i = 0; i < fields.size(); ++i) {
        const QString where = QStringLiteral("fields[%1]").arg(i);
        if (!fields[i].isObject())
            r.fail(where, QStringLiteral("«%1» debe ser un objeto").arg(where));
        const QJsonObject fo = fields[i].toObject();
        r.checkKeys(fo, where, {QStringLiteral("name"), QStringLiteral("sql"), QStringLiteral("type")});
        ComputedField f;
        const QString name = r.text(fo, where, QStringLiteral("name"), true);
        // The name must split on '.' into exactly two plain identifiers; "a" or "a.b.c" are
        // refused.
        const QStringList parts = name.split(u'.');
        if (parts.size() != 2 || !isPlainIdentifier(parts[0]) || !isPlainIdentifier(parts[1]))
            r.fail(Reader::join(where, QStringLiteral("name")),
                   QStringLiteral("«%1» debe tener la forma TABLA.COLUMNA").arg(name));
        f.table = parts[0];
        f.column = parts[1];
        f.sql = r.dialectText(fo, where, QStringLiteral("sql"), true);
        f.type = fieldTypeFrom(r, fo, where);
        out << f;
    }
    return out;
}

std::optional<LineTable> linesFrom(const Reader& r, const QJsonObject& root) {
    // The object is read first, so a "lines" that is not an object fails here. A null counts as
    // present in the next check; it then reads as {} and fails for its missing "table".
    const QJsonObject lines = r.object(root, QString(), QStringLiteral("lines"));
    if (!root.contains(QStringLiteral("lines")))
        return std::nullopt;
    const QString where = QStringLiteral("lines");
    r.checkKeys(lines, where, {QStringLiteral("table"), QStringLiteral("column"), QStringLiteral("owner")});
    LineTable out;
    out.table = r.text(lines, where, QStringLiteral("table"), true);
    if (!isPlainIdentifier(out.table))
        r.fail(Reader::join(where, QStringLiteral("table")),
               QStringLiteral("«%1» debe ser un nombre de tabla").arg(out.table));
    out.column = r.text(lines, where, QStringLiteral("column"), true);
    if (!isPlainIdentifier(out.column))
        r.fail(Reader::join(where, QStringLiteral("column")),
               QStringLiteral("«%1» debe ser un nombre de columna").arg(out.column));
    const QString owner = r.text(lines, where, QStringLiteral("owner"), true);
    const QStringList parts = owner.split(u'.');
    if (parts.size() != 2 || !isPlainIdentifier(parts[0]) || !isPlainIdentifier(parts[1]))
        r.fail(Reader::join(where, QStringLiteral("owner")),
               QStringLiteral("«%1» debe tener la forma TABLA.COLUMNA").arg(owner));
    out.ownerTable = parts[0];
    out.ownerColumn = parts[1];
    return out;
}

// Names must be plain identifiers, and none may be the run-date formula, whatever its letter case.
// Values are kept as text or double, paired with their names as written, in the object's key
// order.
QList<QPair<QString, QVariant>> formulasFrom(const Reader& r, const QJsonObject& root) {
    QList<QPair<QString, QVariant>> out;
    const QJsonObject formulas = r.object(root, QString(), QStringLiteral("formulas"));
    for (auto it = formulas.begin(); it != formulas.end(); ++it) {
        const QString where = QStringLiteral("formulas.") + it.key();
        if (!isPlainIdentifier(it.key()))
            r.fail(where, QStringLiteral("«%1» no es un nombre de fórmula válido").arg(it.key()), true);
        if (it.key().compare(runDateFormula(), Qt::CaseInsensitive) == 0)
            r.fail(where,
                   QStringLiteral("la fórmula «%1» la da el programa (el día en que se genera el informe) "
                                  "y no se declara")
                       .arg(it.key()),
                   true);
        QVariant value;
        if (it.value().isString())
            value = it.value().toString();
        else if (it.value().isDouble())
            value = it.value().toDouble();
        else
            r.fail(where,
                   QStringLiteral("el valor de la fórmula «%1» debe ser un texto o un número").arg(it.key()));
        out << qMakePair(it.key(), value);
    }
    return out;
}

QHash<QString, QString> labelsFrom(const Reader& r, const QJsonObject& root) {
    QHash<QString, QString> out;
    const QJsonObject labels = r.object(root, QString(), QStringLiteral("labels"));
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        if (!it.value().isString())
            r.fail(QStringLiteral("labels.") + it.key(), QStringLiteral("cada rótulo debe ser un texto"));
        // Label names are stored upper-case, so a lookup must upper-case its name too. Of two keys
        // that differ only in case, the one later in key order replaces the other.
        out.insert(it.key().toUpper(), it.value().toString());
    }
    return out;
}

// Serves both "columns" and "excelColumns"; the path of each entry names the list it came from.
QList<Column> columnsFrom(const Reader& r, const QJsonObject& root, const QString& key) {
    QList<Column> out;
    const QJsonArray columns = r.array(root, QString(), key);
    for (int i = 0; i < columns.size(); ++i)
        out << columnFrom(r, columns[i], QStringLiteral("%1[%2]").arg(key).arg(i));
    return out;
}

// Only columns of the report are totalled.
void requireSummedColumns(const Reader& r, const ReportDefinition& def, const QStringList& sums,
                          const QString& where) {
    // Only the report's own columns (def.columns) count, so groups and totals must be read after
    // the columns.
    for (const QString& s : sums)
        if (!def.column(s))
            r.fail(where, QStringLiteral("la columna «%1» que se suma no está en «columns»").arg(s));
}

Group groupFrom(const Reader& r, const QJsonValue& v, const QString& where, const ReportDefinition& def) {
    if (!v.isObject())
        r.fail(where, QStringLiteral("«%1» debe ser un objeto").arg(where));
    const QJsonObject go = v.toObject();
    r.checkKeys(go, where,
                {QStringLiteral("key"), QStringLiteral("when"), QStringLiteral("orderBy"),
                 QStringLiteral("header"), QStringLiteral("footer"), QStringLiteral("sums")});
    Group g;
    // A group key must be a plain identifier but need not be a report column; only the group's
    // sums are checked against the columns.
    g.key = r.identifier(r.text(go, where, QStringLiteral("key"), true),
                         Reader::join(where, QStringLiteral("key")));
    g.when = r.formulaText(go, where, QStringLiteral("when"));
    g.orderBy = sortKeysFrom(r, go, where, QStringLiteral("orderBy"));
    g.header = r.text(go, where, QStringLiteral("header"));
    g.footer = r.text(go, where, QStringLiteral("footer"));
    g.sums = r.names(go, where, QStringLiteral("sums"));
    requireSummedColumns(r, def, g.sums, Reader::join(where, QStringLiteral("sums")));
    return g;
}

std::optional<SupplierColumns> supplierFrom(const Reader& r, const QJsonObject& root) {
    // Presence decides: "supplier": {} or null still yields supplier columns, and then fails for
    // its missing "code".
    if (!root.contains(QStringLiteral("supplier")))
        return std::nullopt;
    const QString where = QStringLiteral("supplier");
    const QJsonObject o = r.object(root, QString(), where);
    r.checkKeys(o, where, {QStringLiteral("code"), QStringLiteral("name")});
    SupplierColumns out;
    out.code = r.text(o, where, QStringLiteral("code"), true);
    out.name = r.text(o, where, QStringLiteral("name"));
    return out;
}

std::optional<OrderDetail> orderDetailFrom(const Reader& r, const QJsonObject& root) {
    if (!root.contains(QStringLiteral("orderDetail")))
        return std::nullopt;
    const QString where = QStringLiteral("orderDetail");
    const QJsonObject o = r.object(root, QString(), where);
    r.checkKeys(o, where,
                {QStringLiteral("key"), QStringLiteral("report"), QStringLiteral("field"),
                 QStringLiteral("caption")});
    OrderDetail out;
    out.key = r.text(o, where, QStringLiteral("key"), true);
    out.report = r.text(o, where, QStringLiteral("report"), true);
    out.field = r.text(o, where, QStringLiteral("field"), true);
    // The field must be TABLE.COLUMN of plain identifiers. Key and report must be non-empty texts,
    // with no further check here.
    const QStringList parts = out.field.split(u'.');
    if (parts.size() != 2 || !isPlainIdentifier(parts[0]) || !isPlainIdentifier(parts[1]))
        r.fail(Reader::join(where, QStringLiteral("field")),
               QStringLiteral("«%1» debe tener la forma TABLA.COLUMNA").arg(out.field));
    out.caption = r.text(o, where, QStringLiteral("caption"));
    return out;
}

std::optional<Highlight> highlightFrom(const Reader& r, const QJsonObject& root) {
    const QJsonObject highlight = r.object(root, QString(), QStringLiteral("highlight"));
    // Unlike the other optional parts, an empty or null "highlight" counts as absent, rather than
    // failing for its missing "when".
    if (highlight.isEmpty())
        return std::nullopt;
    const QString where = QStringLiteral("highlight");
    r.checkKeys(highlight, where,
                {QStringLiteral("when"), QStringLiteral("background"), QStringLiteral("color"),
                 QStringLiteral("bold")});
    Highlight h;
    h.when = r.formulaText(highlight, where, QStringLiteral("when"), true);
    h.background = r.color(highlight, where, QStringLiteral("background"), QColor(0xFF, 0xF0, 0xC2));
    h.color = r.color(highlight, where, QStringLiteral("color"), QColor(0x5C, 0x3B, 0x00));
    h.bold = r.boolean(highlight, where, QStringLiteral("bold"), false);
    return h;
}

Totals totalsFrom(const Reader& r, const QJsonObject& root, const ReportDefinition& def) {
    Totals out;
    const QJsonObject totals = r.object(root, QString(), QStringLiteral("totals"));
    // Present even with no keys: "totals": {} turns totals on, with the label "Total general" and
    // no sums.
    if (!root.contains(QStringLiteral("totals")))
        return out;
    r.checkKeys(totals, QStringLiteral("totals"), {QStringLiteral("label"), QStringLiteral("sums")});
    out.present = true;
    out.label = r.text(totals, QStringLiteral("totals"), QStringLiteral("label"), false,
                       QStringLiteral("Total general"));
    out.sums = r.names(totals, QStringLiteral("totals"), QStringLiteral("sums"));
    requireSummedColumns(r, def, out.sums, QStringLiteral("totals.sums"));
    return out;
}

PageHeader pageHeaderFrom(const Reader& r, const QJsonObject& root) {
    PageHeader out;
    // An absent header takes every default: the company placeholder, three address lines, and both
    // the selection and the print date shown.
    const QJsonObject header = r.object(root, QString(), QStringLiteral("pageHeader"));
    r.checkKeys(header, QStringLiteral("pageHeader"),
                {QStringLiteral("company"), QStringLiteral("details"), QStringLiteral("showSelection"),
                 QStringLiteral("showPrintDate")});
    out.company = r.text(header, QStringLiteral("pageHeader"), QStringLiteral("company"), false,
                         QStringLiteral("{Nombreempresa}"));
    // An explicit empty "details" list gives no lines, unlike an absent one, which gives the three
    // defaults below.
    if (header.contains(QStringLiteral("details"))) {
        const QJsonArray details = r.array(header, QStringLiteral("pageHeader"), QStringLiteral("details"));
        for (int i = 0; i < details.size(); ++i) {
            if (!details[i].isString())
                r.fail(QStringLiteral("pageHeader.details[%1]").arg(i),
                       QStringLiteral("cada detalle debe ser un texto"));
            out.details << details[i].toString();
        }
    } else {
        out.details = {QStringLiteral("{Direccion}"), QStringLiteral("{CodigoPostal} {Localidad}"),
                       QStringLiteral("Tel. {Telefono}")};
    }
    out.showSelection =
        r.boolean(header, QStringLiteral("pageHeader"), QStringLiteral("showSelection"), true);
    out.showPrintDate =
        r.boolean(header, QStringLiteral("pageHeader"), QStringLiteral("showPrintDate"), true);
    return out;
}

PageFooter pageFooterFrom(const Reader& r, const QJsonObject& root) {
    PageFooter out;
    const QJsonObject footer = r.object(root, QString(), QStringLiteral("pageFooter"));
    r.checkKeys(footer, QStringLiteral("pageFooter"), {QStringLiteral("left"), QStringLiteral("right")});
    // By default the title goes on the left and the page numbering on the right.
    out.left = r.text(footer, QStringLiteral("pageFooter"), QStringLiteral("left"), false,
                      QStringLiteral("{Title}"));
    out.right = r.text(footer, QStringLiteral("pageFooter"), QStringLiteral("right"), false,
                       QStringLiteral("Página {PageNumber} de {PageCount}"));
    return out;
}

// Texts one per line: a list of texts, or one text.
QStringList textLines(const Reader& r, const QJsonObject& o, const QString& path, const QString& key) {
    // A single text becomes a one-line list; absent or null gives an empty list.
    const QJsonValue v = o.value(key);
    if (v.isString())
        return {v.toString()};
    QStringList out;
    const QJsonArray a = r.array(o, path, key);
    for (int i = 0; i < a.size(); ++i) {
        if (!a[i].isString())
            r.fail(QStringLiteral("%1[%2]").arg(Reader::join(path, key)).arg(i),
                   QStringLiteral("cada línea de «%1» debe ser un texto").arg(Reader::join(path, key)));
        out << a[i].toString();
    }
    return out;
}

std::optional<SummaryChart> summaryChartFrom(const Reader& r, const QJsonObject& summary,
                                             const Summary& out) {
    const QString where = QStringLiteral("summary.chart");
    const QJsonObject chart = r.object(summary, QStringLiteral("summary"), QStringLiteral("chart"));
    if (!summary.contains(QStringLiteral("chart")))
        return std::nullopt;
    r.checkKeys(chart, where,
                {QStringLiteral("title"), QStringLiteral("value"), QStringLiteral("label"),
                 QStringLiteral("bars"), QStringLiteral("rest")});
    SummaryChart c;
    c.title = r.text(chart, where, QStringLiteral("title"));
    c.value = r.identifier(r.text(chart, where, QStringLiteral("value"), true),
                           Reader::join(where, QStringLiteral("value")));
    // The chart's value must name a summary column computed by its own "sql" and shown as a
    // number, integer or percent. That is why summaryFrom reads the chart only after its columns.
    const SummaryColumn* value = out.column(c.value);
    if (!value)
        r.fail(Reader::join(where, QStringLiteral("value")),
               QStringLiteral("la columna «%1» del gráfico no está en «summary.columns»").arg(c.value));
    if (value->sql.isEmpty() || value->column.format == ValueFormat::Text ||
        value->column.format == ValueFormat::Date || value->column.format == ValueFormat::YesNo)
        r.fail(Reader::join(where, QStringLiteral("value")),
               QStringLiteral("la columna «%1» del gráfico debe ser un número calculado con «sql»")
                   .arg(c.value));
    // The default label is the summary key in braces: key "X" gives "{X}".
    c.label = r.text(chart, where, QStringLiteral("label"), false, QStringLiteral("{%1}").arg(out.key));
    const double bars = r.number(chart, where, QStringLiteral("bars"), 15);
    // Bars must be a whole number from 1 to 40, 15 by default; 0, 2.5 and 41 are refused.
    if (!(bars >= 1 && bars <= 40) || bars != std::floor(bars))
        r.fail(Reader::join(where, QStringLiteral("bars")),
               QStringLiteral("«bars» debe ser un número entero de 1 a 40"));
    c.bars = int(bars);
    c.rest = r.text(chart, where, QStringLiteral("rest"), false, QStringLiteral("Otros"));
    return c;
}

Summary summaryFrom(const Reader& r, const QJsonObject& root) {
    Summary out;
    const QString where = QStringLiteral("summary");
    const QJsonObject summary = r.object(root, QString(), where);
    if (!root.contains(where))
        return out;
    r.checkKeys(summary, where,
                {QStringLiteral("title"), QStringLiteral("query"), QStringLiteral("key"),
                 QStringLiteral("columns"), QStringLiteral("totals"), QStringLiteral("notes"),
                 QStringLiteral("chart")});
    out.present = true;
    out.title = r.text(summary, where, QStringLiteral("title"), false, QStringLiteral("Resumen"));
    out.query = r.dialectText(summary, where, QStringLiteral("query"), false);
    out.key = r.identifier(r.text(summary, where, QStringLiteral("key"), true),
                           Reader::join(where, QStringLiteral("key")));
    const QJsonArray columns = r.array(summary, where, QStringLiteral("columns"));
    for (int i = 0; i < columns.size(); ++i) {
        const QString at = QStringLiteral("summary.columns[%1]").arg(i);
        SummaryColumn c;
        // columnFrom has already refused an entry that is not an object, so the toObject below
        // reads the same object.
        c.column = columnFrom(r, columns[i], at, {QStringLiteral("sql")});
        c.sql = r.text(columns[i].toObject(), at, QStringLiteral("sql"));
        if (!c.column.ratioOf.isEmpty())
            r.fail(Reader::join(at, QStringLiteral("ratioOf")),
                   QStringLiteral("una columna del resumen no lleva «ratioOf»: su «sql» calcula el "
                                  "porcentaje"));
        // Checked before the column is appended, so the lookup sees only earlier columns. The
        // second column with a field, in any letter case, fails.
        if (out.column(c.column.field))
            r.fail(Reader::join(at, QStringLiteral("field")),
                   QStringLiteral("la columna «%1» está dos veces en el resumen").arg(c.column.field));
        out.columns << c;
    }
    // A summary needs at least one column; its "totals" here is only the label text of the totals
    // row.
    if (out.columns.isEmpty())
        r.fail(where, QStringLiteral("el resumen necesita al menos una columna en «summary.columns»"));
    out.totalsLabel = r.text(summary, where, QStringLiteral("totals"), false, QStringLiteral("Total"));
    out.notes = textLines(r, summary, where, QStringLiteral("notes"));
    out.chart = summaryChartFrom(r, summary, out);
    return out;
}

// Totals of a ratio column need the sums of its two parts.
void requireRatioParts(const Reader& r, const ReportDefinition& def) {
    // Only percent columns with a ratioOf are checked, and only against def.columns, so summary
    // columns are outside this check.
    for (const Column& c : def.columns) {
        if (c.format != ValueFormat::Percent || c.ratioOf.isEmpty())
            continue;
        for (const QString& part : c.ratioOf)
            if (!def.column(part))
                r.fail(QStringLiteral("columns"),
                       QStringLiteral("la columna «%1» de «ratioOf» no está en «columns»").arg(part));
    }
}

} // namespace

// The content is parsed before the Reader exists, so PathLocator only ever searches text that is
// valid JSON.
ReportDefinition parseReportDefinition(const QByteArray& content, const QString& path) {
    const QJsonObject root = documentOf(content, path);
    const Reader r(content, path);
    r.checkKeys(root, QString(),
                {QStringLiteral("version"),      QStringLiteral("description"), QStringLiteral("title"),
                 QStringLiteral("orientation"),  QStringLiteral("paper"),       QStringLiteral("query"),
                 QStringLiteral("fields"),       QStringLiteral("lines"),       QStringLiteral("filter"),
                 QStringLiteral("formulas"),     QStringLiteral("labels"),      QStringLiteral("columns"),
                 QStringLiteral("sort"),         QStringLiteral("groups"),      QStringLiteral("highlight"),
                 QStringLiteral("totals"),       QStringLiteral("pageHeader"),  QStringLiteral("pageFooter"),
                 QStringLiteral("excelColumns"), QStringLiteral("supplier"),    QStringLiteral("orderDetail"),
                 QStringLiteral("summary")});

    // The parts are read in a fixed order: the first fault in it is the one reported, and the sums of
    // groups and totals are checked against the columns read before them.
    ReportDefinition def;
    def.filePath = path;
    // A missing version counts as 1; any other number, 1.5 included, is refused.
    if (r.number(root, QString(), QStringLiteral("version"), 1) != 1)
        r.fail(QStringLiteral("version"), QStringLiteral("sólo se conoce la versión 1 del formato"));
    // The description is only checked to be a text and is then dropped.
    r.text(root, QString(), QStringLiteral("description"));
    def.title = r.text(root, QString(), QStringLiteral("title"), true);
    readPage(r, root, def);
    def.query = r.dialectText(root, QString(), QStringLiteral("query"), true);
    def.fields = computedFieldsFrom(r, root);
    def.lines = linesFrom(r, root);
    def.filter = r.formulaText(root, QString(), QStringLiteral("filter"));
    def.formulas = formulasFrom(r, root);
    def.labels = labelsFrom(r, root);

    def.columns = columnsFrom(r, root, QStringLiteral("columns"));
    // The report needs at least one column; excelColumns may be empty.
    if (def.columns.isEmpty())
        r.fail(QStringLiteral("columns"),
               QStringLiteral("el informe necesita al menos una columna en «columns»"));
    def.excelColumns = columnsFrom(r, root, QStringLiteral("excelColumns"));
    def.sort = sortKeysFrom(r, root, QString(), QStringLiteral("sort"));
    const QJsonArray groups = r.array(root, QString(), QStringLiteral("groups"));
    for (int i = 0; i < groups.size(); ++i)
        def.groups << groupFrom(r, groups[i], QStringLiteral("groups[%1]").arg(i), def);
    def.highlight = highlightFrom(r, root);
    def.totals = totalsFrom(r, root, def);
    def.pageHeader = pageHeaderFrom(r, root);
    def.pageFooter = pageFooterFrom(r, root);
    requireRatioParts(r, def);
    // Summary, supplier and order detail come after requireRatioParts, so a ratio fault is
    // reported before any fault of theirs.
    def.summary = summaryFrom(r, root);
    def.supplier = supplierFrom(r, root);
    def.orderDetail = orderDetailFrom(r, root);
    return def;
}

namespace {

[[noreturn]] void refuseFile(int number, const QString& text) {
    throw ServiceError(number, text, errorSource());
}

// Names the kind of file for the message. stat follows symbolic links, so a link is named by what
// it points to.
QString kindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("una carpeta");
    if (S_ISFIFO(mode))
        return QStringLiteral("una tubería (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un dispositivo");
    if (S_ISSOCK(mode))
        return QStringLiteral("un socket");
    return QStringLiteral("un archivo especial");
}

void requireRegularFile(const struct stat& st, const QString& path) {
    if (!S_ISREG(st.st_mode))
        refuseFile(ServiceError::PathFileAccess,
                   QStringLiteral("El archivo de informe %1 no es un archivo común (es %2) y no se lee.")
                       .arg(path, kindOfFile(st.st_mode)));
}

// The content of the report file at `path`, refused unless it is a regular file of at most the
// size limit. A FIFO, a device or a link to one is refused before anything is read: opening a FIFO
// waits for a writer and /dev/zero never ends. The size is what was read, never what the file
// claims: files of the kernel's own file systems claim 0 bytes and hold more.
QByteArray readReportFile(const QString& path) {
    // The path is converted to the file system's encoding once, for both stat and open.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        // A missing file, or a path through something that is not a folder, reports "not found".
        // Any other stat error reports a read failure.
        if (errno == ENOENT || errno == ENOTDIR)
            refuseFile(FileNotFound, QStringLiteral("No se encontró el archivo de informe %1.").arg(path));
        refuseFile(ServiceError::PathFileAccess,
                   QStringLiteral("No se pudo leer el archivo de informe %1.").arg(path));
    }
    // Checked before opening: opening some devices already does something.
    requireRegularFile(st, path);

    // Without blocking and checked again on what was opened, in case the file was swapped since.
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        refuseFile(ServiceError::PathFileAccess,
                   QStringLiteral("No se pudo leer el archivo de informe %1.").arg(path));
    // The guard closes the descriptor on every exit, the throws below included.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0)
        refuseFile(ServiceError::PathFileAccess,
                   QStringLiteral("No se pudo leer el archivo de informe %1.").arg(path));
    requireRegularFile(st, path);
    const auto tooLarge = [&] {
        refuseFile(
            ServiceError::InvalidArgument,
            QStringLiteral("El archivo de informe %1 no es válido: es demasiado grande (más de %2 MB).")
                .arg(path)
                .arg(kMaxReportFileSize / (1024 * 1024)));
    };
    // The size the file claims refuses a large file before reading it. The loop below checks again
    // against what actually arrives.
    if (st.st_size > kMaxReportFileSize)
        tooLarge();

    // Read in whole blocks (some kernel files accept no other reads) until the end or past the
    // limit: one byte past it tells a file that is too large from one that fills it exactly.
    constexpr qsizetype kBlock = 64 * 1024;
    // One block beyond the limit: a read starts only while used is at most the limit and adds at
    // most one block, so it always fits.
    QByteArray content(kMaxReportFileSize + kBlock, Qt::Uninitialized);
    qsizetype used = 0;
    // A file of exactly 4 MiB brings used to 4194304; the next read returns 0 and the file is
    // accepted. One more byte takes used past the limit, and the file is refused.
    while (used <= kMaxReportFileSize) {
        const ssize_t n = ::read(fd, content.data() + used, size_t(kBlock));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refuseFile(ServiceError::PathFileAccess,
                       QStringLiteral("No se pudo leer el archivo de informe %1.").arg(path));
        if (n == 0)
            break;
        used += n;
    }
    if (used > kMaxReportFileSize)
        tooLarge();
    // Cut to what was read and squeezed, so a file of a few kilobytes does not keep the 4 MiB
    // buffer.
    content.truncate(used);
    content.squeeze();
    return content;
}

} // namespace

ReportDefinition loadReportDefinition(const QString& path) {
    // A blank path is refused before any file system call, with an error code of its own.
    if (path.trimmed().isEmpty())
        throw ServiceError(ServiceError::BadFileName, QStringLiteral("No se indicó el archivo de informe."),
                           errorSource());
    // The path serves both to read the file and in every message about it.
    return parseReportDefinition(readReportFile(path), path);
}

} // namespace oc::report
