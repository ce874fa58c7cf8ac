#pragma once
// A strict reader and a plain writer of JSON for the files the program hands
// out and reads back (case files, a report's machine-readable block). The
// reader takes exactly RFC 8259 in UTF-8: no comments, no trailing commas, no
// duplicate names, no lone surrogates, nesting at most 64 deep; every value
// keeps where it began, so a later check can still say line and column.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace json {

// what() is UTF-8: "строка L, столбец C: <reason>".
class JsonError : public std::runtime_error {
public:
    JsonError(int line, int column, const QString &reason);
    int line;
    int column;
    QString reason;
};

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    std::int64_t offset = 0; // byte offset of the value's first character in the text
    bool boolean = false;
    QByteArray number; // as written
    QString string;
    std::vector<Value> items;   // an array's; an object's member values, in order
    std::vector<QString> names; // an object's member names, one per item
};

// Where byte offset lies in text, 1-based; the column counts characters.
std::pair<int, int> LineAndColumn(const QByteArray &text, std::int64_t offset);

Value Parse(const QByteArray &text);

// Checks on a parsed document that report where the offending value stands.
class Reader {
public:
    explicit Reader(const QByteArray &text) : text_(text) {}
    [[noreturn]] void Fail(const Value &at, const QString &reason) const;

    const Value &Member(const Value &object, const char *name) const; // required
    const Value *OptionalMember(const Value &object, const char *name) const;
    // Every member's name is one of allowed (a null-terminated list).
    void OnlyMembers(const Value &object, std::initializer_list<const char *> allowed) const;

    const Value &Object(const Value &value) const;
    const Value &Array(const Value &value) const;
    QString String(const Value &value) const;
    bool Bool(const Value &value) const;
    std::int64_t Integer(const Value &value, std::int64_t least, std::int64_t most) const;
    // A number, or null for a value that is not a finite number.
    double Real(const Value &value) const;
    // 64 lowercase hex digits.
    QString Sha256(const Value &value) const;

private:
    const QByteArray &text_;
};

// Writing: the text of a string (quotes included) and of a real number that reads back the same.
QByteArray Quoted(const QString &text);
QByteArray RealText(double value); // "null" when not finite

} // namespace json
