#pragma once
// Where a record's frame lies in the data file, checked against the file's
// size before any memory is sized for it.
#include "archive/IndexRecord.h"

#include <cstdint>

namespace archive {

struct FrameRange {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

// Throws ArchiveError: "Out of memory while expanding memory stream" for a
// negative FrameSize, "Stream read error" for a frame not wholly inside a file
// of dataFileSize bytes (negative offset, past the end, or an overflowing end).
FrameRange ResolveFrameRange(const IndexRecord &record, std::int64_t dataFileSize);

} // namespace archive
