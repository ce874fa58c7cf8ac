#pragma once
// Reading a whole number from text the way the input field does.
#include <QString>

#include <cstdint>
#include <stdexcept>

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Leading blanks, then an optional sign and decimal digits, or (unsigned)
// hexadecimal after $, x, X, 0x or 0X. Must fit a signed 32-bit integer.
// Throws ConversionError("'<text>' is not a valid integer value").
std::int32_t TextToInt(const QString &text);
