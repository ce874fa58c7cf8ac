/*
 * Turns the version macros compiled in from jpeglib.h into text, with the plain API number where
 * the turbo macro is not defined.
 */
#include "decode/LibraryVersion.h"

#include <cstdio>

#include <jpeglib.h>

std::string JpegLibraryVersion()
{
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    // Written as MMMmmmppp: 2001005 is 2.1.5.
    constexpr int number = LIBJPEG_TURBO_VERSION_NUMBER;
    return std::to_string(number / 1000000) + '.' + std::to_string(number / 1000 % 1000) + '.' +
           std::to_string(number % 1000);
#else
    return "libjpeg " + std::to_string(JPEG_LIB_VERSION);
#endif
}
