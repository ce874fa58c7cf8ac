#include "archive/PairArchive.h"

#include "archive/FrameRange.h"

namespace archive {

std::int64_t PairArchive::Count() const
{
    return RecordCount(index_);
}

void PairArchive::Record(std::int64_t i, IndexRecord &record) const
{
    ReadIndexRecord(index_, i, record);
}

void PairArchive::Frame(std::int64_t, const IndexRecord &record, FrameBuffer &buffer) const
{
    ReadFrame(data_, record, buffer);
}

FrameVerdict PairArchive::Verdict(std::int64_t, const IndexRecord &record) const
{
    return VerdictOf(record, data_.size());
}

std::int64_t PairArchive::Scan(std::int64_t first, std::int64_t count, std::uint8_t *dest) const
{
    return ReadIndexRecords(index_, first, count, dest);
}

RecordPlace PairArchive::Place(std::int64_t i) const
{
    return {0, i, i * static_cast<std::int64_t>(kRecordSize)};
}

std::vector<PairFiles> PairArchive::Files() const
{
    PairFiles pair;
    pair.dataFile = data_.name();
    pair.indexFile = index_.name();
    pair.dataSize = data_.size();
    pair.indexSize = index_.size();
    pair.records = pair.indexSize / static_cast<std::int64_t>(kRecordSize);
    return {pair};
}

std::vector<int> PairArchive::Descriptors() const
{
    return {data_.fd(), index_.fd()};
}

std::int64_t PairArchive::FileBytes(std::size_t pair, bool index, std::int64_t offset, std::uint8_t *dest,
                                    std::int64_t size) const
{
    if (pair != 0 || offset < 0 || size < 0)
        return -1;
    return ReadFileBytes(index ? index_ : data_, offset, dest, size);
}

} // namespace archive
