#include "core/IntegerText.h"

namespace {

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

} // namespace

std::int32_t TextToInt(const QString &text)
{
    const auto fail = [&text]() -> std::int32_t {
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    };

    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    if (i == text.size())
        return fail();

    int base = 10;
    bool negative = false;
    const QChar first = text.at(i);
    if (first == u'$' || first == u'x' || first == u'X') {
        base = 16;
        i += 1;
    } else if (first == u'0' && i + 1 < text.size() && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    } else if (first == u'+' || first == u'-') {
        negative = first == u'-';
        i += 1;
    }

    // Hexadecimal carries no sign, so it too must stay within INT32_MAX.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (i == text.size())
        return fail();
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text.at(i), base);
        if (digit < 0)
            return fail();
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > limit)
            return fail();
    }
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(value))
                    : static_cast<std::int32_t>(value);
}
