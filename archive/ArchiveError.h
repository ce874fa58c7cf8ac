#pragma once
// The one error type of archive reading; what() is the text the user sees.
#include <stdexcept>

namespace archive {

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kStreamReadError = "Stream read error";
inline constexpr const char *kOutOfMemoryExpanding = "Out of memory while expanding memory stream";

} // namespace archive
