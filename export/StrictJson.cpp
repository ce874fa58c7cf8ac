/*
 * Parses strict JSON into a tree of Value, reads typed members out of that tree, and writes
 * strings and numbers back as JSON. Parse runs a recursive descent parser that stores in each
 * Value the byte offset where it began. Reader later uses that offset, so a wrong type or range is
 * reported by line and column just as a syntax error is. Numbers stay as text until Integer or
 * Real asks for them. Faults are thrown as JsonError, and Quoted and RealText produce text that
 * this parser accepts.
 */
#include "export/StrictJson.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace json {

namespace {

// Bounds the recursion of ParseValue, so that a file of nothing but opening brackets ends in an
// error instead of exhausting the stack.
constexpr int kDeepest = 64;

// A cursor over the text: at_ is the next unread byte and moves only forward. It keeps a reference
// to the text, which must outlive it; Parse uses it within a single call.
class Parser {
public:
    explicit Parser(const QByteArray &text) : text_(text), at_(0), end_(text.size()) {}

    Value Document()
    {
        // Refused by name, since otherwise the mark would give only a vague complaint about a
        // missing value.
        if (end_ >= 3 && std::memcmp(text_.constData(), "\xEF\xBB\xBF", 3) == 0)
            Fail(0, QStringLiteral("метка порядка байтов не допускается"));
        SkipSpace();
        Value value = ParseValue(0);
        SkipSpace();
        // Also catches what a value left behind: in "01" the number ends after the 0, and the 1 is
        // reported here.
        if (at_ != end_)
            Fail(at_, QStringLiteral("после документа лишние знаки"));
        return value;
    }

private:
    [[noreturn]] void Fail(std::int64_t offset, const QString &reason) const
    {
        const auto [line, column] = LineAndColumn(text_, offset);
        throw JsonError(line, column, reason);
    }

    // At the end it returns a zero byte, which equals none of the characters that callers test
    // for, so they need no end check of their own.
    char Peek() const { return at_ < end_ ? text_.at(at_) : '\0'; }

    void SkipSpace()
    {
        while (at_ < end_) {
            const char c = text_.at(at_);
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++at_;
        }
    }

    // Tells a file that breaks off from one with a wrong character, both at the current position.
    void Expect(char c, const char *what)
    {
        if (at_ >= end_)
            Fail(at_, QStringLiteral("файл обрывается: ожидается ") + QString::fromUtf8(what));
        if (text_.at(at_) != c)
            Fail(at_, QStringLiteral("ожидается ") + QString::fromUtf8(what));
        ++at_;
    }

    // Parses one value starting at at_, with leading space already skipped, and leaves at_ just
    // after it. The root has depth 0, so a value inside 64 containers is read and one inside 65 is
    // refused.
    Value ParseValue(int depth)
    {
        if (depth > kDeepest)
            Fail(at_, QStringLiteral("вложенность глубже 64"));
        Value value;
        // Set before anything is consumed, so it points at the value's first byte, the place
        // Reader names in its errors.
        value.offset = at_;
        if (at_ >= end_)
            Fail(at_, QStringLiteral("файл обрывается: ожидается значение"));
        const char c = text_.at(at_);
        if (c == '{') {
            value.type = Value::Type::Object;
            ++at_;
            SkipSpace();
            if (Peek() == '}') {
                ++at_;
                return value;
            }
            for (;;) {
                SkipSpace();
                if (Peek() != '"')
                    Fail(at_, at_ >= end_ ? QStringLiteral("файл обрывается: ожидается имя")
                                          : QStringLiteral("ожидается имя в кавычках"));
                const std::int64_t nameAt = at_;
                QString name = ParseString();
                for (const QString &known : value.names) {
                    if (known == name)
                        Fail(nameAt, QStringLiteral("имя \"") + name + QStringLiteral("\" повторяется"));
                }
                SkipSpace();
                Expect(':', "\":\"");
                SkipSpace();
                Value member = ParseValue(depth + 1);
                // names and items grow together: names[i] belongs to items[i]. OptionalMember and
                // OnlyMembers rely on it.
                value.names.push_back(std::move(name));
                value.items.push_back(std::move(member));
                SkipSpace();
                // After a comma the loop demands another name, so {"a":1,} fails at the closing
                // brace.
                if (Peek() == ',') {
                    ++at_;
                    continue;
                }
                Expect('}', "\",\" или \"}\"");
                return value;
            }
        }
        if (c == '[') {
            value.type = Value::Type::Array;
            ++at_;
            SkipSpace();
            if (Peek() == ']') {
                ++at_;
                return value;
            }
            for (;;) {
                SkipSpace();
                value.items.push_back(ParseValue(depth + 1));
                SkipSpace();
                // After a comma another value must follow; [1,] fails because ParseValue does not
                // accept a bracket that closes.
                if (Peek() == ',') {
                    ++at_;
                    continue;
                }
                Expect(']', "\",\" или \"]\"");
                return value;
            }
        }
        if (c == '"') {
            value.type = Value::Type::String;
            value.string = ParseString();
            return value;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.type = Value::Type::Number;
            value.number = ParseNumber();
            return value;
        }
        for (const auto &[word, type, truth] :
             {std::tuple{"true", Value::Type::Bool, true}, std::tuple{"false", Value::Type::Bool, false},
              std::tuple{"null", Value::Type::Null, false}}) {
            // The length is compared first so that memcmp does not read past the end. Only the
            // word itself is consumed: in "trueX" the X is left for the caller, which refuses it.
            const auto length = static_cast<std::int64_t>(std::strlen(word));
            if (end_ - at_ >= length && std::memcmp(text_.constData() + at_, word, length) == 0) {
                at_ += length;
                value.type = type;
                value.boolean = truth;
                return value;
            }
        }
        Fail(at_, QStringLiteral("ожидается значение"));
    }

    // Checks the JSON number grammar and returns the text unchanged. Keeping the text lets Integer
    // read all 64 bits exactly: 9007199254740993 would become 9007199254740992 as a double.
    QByteArray ParseNumber()
    {
        const std::int64_t start = at_;
        if (Peek() == '-')
            ++at_;
        const auto digits = [this] {
            const std::int64_t from = at_;
            while (at_ < end_ && text_.at(at_) >= '0' && text_.at(at_) <= '9')
                ++at_;
            return at_ - from;
        };
        // A leading zero stands alone, so no more digits are taken after it. A minus without a
        // digit fails in the branch below.
        if (Peek() == '0') {
            ++at_;
        } else if (digits() == 0) {
            Fail(at_, QStringLiteral("ожидается цифра"));
        }
        if (Peek() == '.') {
            ++at_;
            if (digits() == 0)
                Fail(at_, QStringLiteral("ожидается цифра после точки"));
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (Peek() == '+' || Peek() == '-')
                ++at_;
            if (digits() == 0)
                Fail(at_, QStringLiteral("ожидается цифра порядка"));
        }
        return text_.mid(start, at_ - start);
    }

    unsigned Hex4()
    {
        if (end_ - at_ < 4)
            Fail(at_, QStringLiteral("файл обрывается внутри \\u"));
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_.at(at_);
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= unsigned(c - 'A' + 10);
            else
                Fail(at_, QStringLiteral("ожидается шестнадцатеричная цифра"));
            ++at_;
        }
        return code;
    }

    // Called with at_ on the opening quote, which both callers have checked. Plain bytes are
    // gathered in runs and decoded together; an escape ends a run and adds its own character.
    QString ParseString()
    {
        const std::int64_t open = at_;
        ++at_; // the opening quote
        QString result;
        std::int64_t run = at_; // start of bytes not yet decoded
        // A run ends only at a quote or a backslash, bytes that do not occur inside a multi-byte
        // UTF-8 character, so valid text is not cut in the middle of one. Stateless makes a
        // sequence that breaks off at the end of the run an error.
        const auto flush = [&](std::int64_t upTo) {
            if (upTo <= run)
                return;
            // A byte order mark inside a string is a character like any other, kept.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString part = decoder(QByteArrayView(text_.constData() + run, upTo - run));
            if (decoder.hasError())
                Fail(run, QStringLiteral("строка не в UTF-8"));
            result += part;
        };
        for (;;) {
            if (at_ >= end_)
                Fail(open, QStringLiteral("строка не закрыта"));
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be refused below as control characters.
            const auto c = static_cast<unsigned char>(text_.at(at_));
            if (c == '"') {
                flush(at_);
                ++at_;
                return result;
            }
            if (c < 0x20)
                Fail(at_, QStringLiteral("управляющий знак в строке"));
            if (c != '\\') {
                ++at_;
                continue;
            }
            flush(at_);
            // Errors in an escape point at its backslash, not at the digit or letter reached by
            // then.
            const std::int64_t escape = at_;
            ++at_;
            if (at_ >= end_)
                Fail(open, QStringLiteral("строка не закрыта"));
            const char e = text_.at(at_++);
            switch (e) {
            case '"': result += u'"'; break;
            case '\\': result += u'\\'; break;
            case '/': result += u'/'; break;
            case 'b': result += u'\b'; break;
            case 'f': result += u'\f'; break;
            case 'n': result += u'\n'; break;
            case 'r': result += u'\r'; break;
            case 't': result += u'\t'; break;
            case 'u': {
                const unsigned code = Hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (end_ - at_ < 2 || text_.at(at_) != '\\' || text_.at(at_ + 1) != 'u')
                        Fail(escape, QStringLiteral("одиночный суррогат"));
                    at_ += 2;
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail(escape, QStringLiteral("одиночный суррогат"));
                    result += QChar(char16_t(code));
                    result += QChar(char16_t(low));
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    Fail(escape, QStringLiteral("одиночный суррогат"));
                } else {
                    result += QChar(char16_t(code));
                }
                break;
            }
            default: Fail(escape, QStringLiteral("неизвестная escape-последовательность"));
            }
            // The next run begins after the escape; left where it was, the escape's bytes would be
            // decoded a second time as text.
            run = at_;
        }
    }

    const QByteArray &text_;
    std::int64_t at_;
    std::int64_t end_;
};

// Names a type for the "expected this, not that" messages. The final return serves only a value
// outside the enumeration.
const char *TypeName(Value::Type type)
{
    switch (type) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "логическое значение";
    case Value::Type::Number: return "число";
    case Value::Type::String: return "строка";
    case Value::Type::Array: return "массив";
    case Value::Type::Object: return "объект";
    }
    return "";
}

} // namespace

// The reason is appended after arg has filled in the numbers, so a "%1" in a name quoted from the
// file is left as it is. what() holds UTF-8.
JsonError::JsonError(int line_, int column_, const QString &reason_)
    : std::runtime_error((QStringLiteral("строка %1, столбец %2: ").arg(line_).arg(column_) + reason_)
                             .toUtf8()
                             .toStdString()),
      line(line_), column(column_), reason(reason_)
{
}

std::pair<int, int> LineAndColumn(const QByteArray &text, std::int64_t offset)
{
    int line = 1;
    int column = 1;
    const std::int64_t end = std::min<std::int64_t>(offset, text.size());
    for (std::int64_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text.at(i));
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) { // not a continuation byte: a character begins
            ++column;
        }
    }
    return {line, column};
}

Value Parse(const QByteArray &text)
{
    return Parser(text).Document();
}

void Reader::Fail(const Value &at, const QString &reason) const
{
    const auto [line, column] = LineAndColumn(text_, at.offset);
    throw JsonError(line, column, reason);
}

// Returns its argument once the type is right, so a check can be used inside an expression; Array
// works the same way.
const Value &Reader::Object(const Value &value) const
{
    if (value.type != Value::Type::Object)
        Fail(value, QStringLiteral("ожидается объект, а не ") + QString::fromUtf8(TypeName(value.type)));
    return value;
}

const Value &Reader::Array(const Value &value) const
{
    if (value.type != Value::Type::Array)
        Fail(value, QStringLiteral("ожидается массив, а не ") + QString::fromUtf8(TypeName(value.type)));
    return value;
}

// A null pointer means the name is absent; a member whose value is JSON null is still returned.
// The pointer leads into the object passed in and is valid only as long as that object is.
const Value *Reader::OptionalMember(const Value &object, const char *name) const
{
    Object(object);
    const QString wanted = QString::fromUtf8(name);
    for (std::size_t i = 0; i < object.names.size(); ++i) {
        if (object.names[i] == wanted)
            return &object.items[i];
    }
    return nullptr;
}

const Value &Reader::Member(const Value &object, const char *name) const
{
    if (const Value *found = OptionalMember(object, name))
        return *found;
    Fail(object, QStringLiteral("нет поля \"") + QString::fromUtf8(name) + QStringLiteral("\""));
}

// Refuses names outside the list, so a misspelt optional member is an error and not quietly
// ignored. Whether required members are there is left to Member. The position reported is that of
// the member's value.
void Reader::OnlyMembers(const Value &object, std::initializer_list<const char *> allowed) const
{
    Object(object);
    for (std::size_t i = 0; i < object.names.size(); ++i) {
        bool known = false;
        for (const char *name : allowed)
            known = known || object.names[i] == QString::fromUtf8(name);
        if (!known)
            Fail(object.items[i],
                 QStringLiteral("неизвестное поле \"") + object.names[i] + QStringLiteral("\""));
    }
}

QString Reader::String(const Value &value) const
{
    if (value.type != Value::Type::String)
        Fail(value, QStringLiteral("ожидается строка, а не ") + QString::fromUtf8(TypeName(value.type)));
    return value.string;
}

bool Reader::Bool(const Value &value) const
{
    if (value.type != Value::Type::Bool)
        Fail(value, QStringLiteral("ожидается true или false"));
    return value.boolean;
}

std::int64_t Reader::Integer(const Value &value, std::int64_t least, std::int64_t most) const
{
    if (value.type != Value::Type::Number)
        Fail(value, QStringLiteral("ожидается целое число, а не ") + QString::fromUtf8(TypeName(value.type)));
    std::int64_t result = 0;
    const char *begin = value.number.constData();
    const char *end = begin + value.number.size();
    const auto [stop, error] = std::from_chars(begin, end, result);
    // The whole text must be consumed, so 1.0 and 1e3 are refused even though they are whole
    // numbers. 9223372036854775808 fails through the error code, being one more than the type
    // holds.
    if (error != std::errc() || stop != end)
        Fail(value, QStringLiteral("ожидается целое число"));
    if (result < least || result > most)
        Fail(value, QStringLiteral("число вне допустимых пределов %1…%2").arg(least).arg(most));
    return result;
}

// Accepts null as NaN, so a caller that needs a finite number must test for it. A number too large
// for a double, such as 1e400, is refused and does not become infinity.
double Reader::Real(const Value &value) const
{
    if (value.type == Value::Type::Null)
        return std::numeric_limits<double>::quiet_NaN();
    if (value.type != Value::Type::Number)
        Fail(value, QStringLiteral("ожидается число, а не ") + QString::fromUtf8(TypeName(value.type)));
    double result = 0;
    const char *begin = value.number.constData();
    const char *end = begin + value.number.size();
    const auto [stop, error] = std::from_chars(begin, end, result);
    if (error != std::errc() || stop != end || !std::isfinite(result))
        Fail(value, QStringLiteral("число вне допустимых пределов"));
    return result;
}

// Accepts lowercase only, the form HexOf produces, so hashes can be compared as plain strings.
QString Reader::Sha256(const Value &value) const
{
    const QString text = String(value);
    bool hex = text.size() == 64;
    for (const QChar c : text)
        hex = hex && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
    if (!hex)
        Fail(value, QStringLiteral("ожидается SHA-256: 64 строчные шестнадцатеричные цифры"));
    return text;
}

// Returns the text with its quotes, ready to be placed in a document. ParseString turns each of
// these escapes back into the character it stands for.
QByteArray Quoted(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x2028 || u == 0x2029 || c.isSurrogate() || u == u'<' || u == u'>' ||
                u == u'&') {
                // Surrogates escaped one by one keep a lone one readable; '<' and '&' so the
                // text is safe inside an HTML script block as it is.
                char buffer[8];
                // Six characters and the closing zero fit the buffer of eight, as a UTF-16 unit
                // has at most four hex digits.
                std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(u));
                out += buffer;
            } else {
                // Converting one unit at a time is correct only because surrogates took the branch
                // above; half a pair has no UTF-8 form.
                out += QString(c).toUtf8();
            }
        }
    }
    out += '"';
    return out;
}

// JSON has no NaN or infinity, so both become null, which Real reads as NaN; an infinity therefore
// does not survive the round trip.
QByteArray RealText(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // 0.1 as "0.1", whatever the locale. It adds no closing zero, so the length comes from end.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return QByteArrayLiteral("null");
    return QByteArray(buffer, static_cast<int>(end - buffer));
}

} // namespace json
