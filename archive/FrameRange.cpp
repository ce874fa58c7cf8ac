#include "archive/FrameRange.h"

#include "archive/ArchiveError.h"

namespace archive {

FrameRange ResolveFrameRange(const IndexRecord &record, std::int64_t dataFileSize)
{
    const std::int64_t offset = record.DatOffset();
    const std::int32_t frameSize = record.FrameSize();
    if (frameSize < 0)
        throw ArchiveError(kOutOfMemoryExpanding);
    // Written without offset + size, which could overflow for hostile offsets.
    if (offset < 0 || dataFileSize < 0 || offset > dataFileSize || frameSize > dataFileSize - offset)
        throw ArchiveError(kStreamReadError);
    return {offset, frameSize};
}

} // namespace archive
