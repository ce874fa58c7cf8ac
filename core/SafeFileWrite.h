#pragma once
// Writing a whole file so that a failure never leaves a half-written or
// emptied file behind, and never touches files the program has open.
#include <QString>

#include <cstdint>
#include <span>
#include <stdexcept>

// The text the user sees; what() carries it in UTF-8.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kStreamWriteError = "Stream write error";

// "Cannot create file <fullName>".
QString CannotCreateFileText(const QString &fullName);

// True when path names the same file as the open descriptor fd (device and
// inode), whatever link or spelling leads to it. False when either is missing.
bool IsSameFile(const QString &path, int fd);

// Writes bytes as the whole content of fullName, creating it or replacing it.
// The bytes go to a temporary file in the target's folder that is renamed over
// the target, so an existing file keeps its old content unless all went well;
// only an existing file the user may write in a folder he may not is written
// in place.
// Throws FileWriteError "Cannot create file <fullName>" when the target is the
// same file as one of openFiles (negative descriptors are skipped), exists but
// is not a regular file, is locked by another program, or cannot be created;
// "Stream write error" when writing or committing fails.
void WriteWholeFile(const QString &fullName, std::span<const std::uint8_t> bytes,
                    std::span<const int> openFiles);
