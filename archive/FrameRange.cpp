#include "archive/FrameRange.h"

#include "archive/Archive.h"
#include "archive/ArchiveError.h"

namespace archive {

FrameVerdict VerdictOf(std::int64_t offset, std::int32_t frameSize, std::int64_t dataFileSize)
{
    if (frameSize < 0)
        return FrameVerdict::NegativeSize;
    // Written without offset + size, which could overflow for hostile offsets.
    if (offset < 0 || dataFileSize < 0 || offset > dataFileSize || frameSize > dataFileSize - offset)
        return FrameVerdict::Outside;
    return FrameVerdict::InFile;
}

FrameRange ResolveFrameRange(const IndexRecord &record, std::int64_t dataFileSize)
{
    switch (VerdictOf(record, dataFileSize)) {
    case FrameVerdict::NegativeSize: throw ArchiveError(kOutOfMemoryExpanding);
    case FrameVerdict::Outside: throw ArchiveError(kStreamReadError);
    case FrameVerdict::InFile: break;
    }
    return {record.DatOffset(), record.FrameSize()};
}

} // namespace archive
