#include "archive/FolderArchive.h"

#include <algorithm>

namespace archive {

FolderArchive::FolderArchive(std::vector<PairOfFiles> pairs) : pairs_(std::move(pairs))
{
    Refresh();
}

bool FolderArchive::Refresh()
{
    std::vector<std::int64_t> counts(pairs_.size()), dataSizes(pairs_.size()), indexSizes(pairs_.size());
    for (std::size_t p = 0; p < pairs_.size(); ++p) {
        indexSizes[p] = pairs_[p].index->size();
        counts[p] = indexSizes[p] / static_cast<std::int64_t>(kRecordSize);
        dataSizes[p] = pairs_[p].data->size();
    }
    const bool changed = counts != counts_ || dataSizes != dataSizes_ || indexSizes != indexSizes_;
    counts_ = std::move(counts);
    dataSizes_ = std::move(dataSizes);
    indexSizes_ = std::move(indexSizes);
    starts_.assign(pairs_.size(), 0);
    for (std::size_t p = 1; p < pairs_.size(); ++p)
        starts_[p] = starts_[p - 1] + counts_[p - 1];
    dataStarts_.assign(pairs_.size(), 0);
    dataTotal_ = 0;
    for (std::size_t p = 0; p < pairs_.size(); ++p) {
        dataStarts_[p] = dataTotal_;
        dataTotal_ += std::max<std::int64_t>(dataSizes_[p], 0);
    }
    return changed;
}

void FolderArchive::TakeLastCount() const
{
    if (pairs_.empty())
        return;
    counts_.back() = RecordCount(*pairs_.back().index);
}

std::int64_t FolderArchive::Count() const
{
    if (pairs_.empty())
        return 0;
    TakeLastCount();
    return starts_.back() + counts_.back();
}

std::size_t FolderArchive::PairOf(std::int64_t i) const
{
    if (i < 0 || pairs_.empty())
        return pairs_.size();
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), i);
    const std::size_t p = static_cast<std::size_t>(after - starts_.begin()) - 1;
    // Past the last pair's last record: the numbers beyond the end, as one index has them.
    if (p + 1 == pairs_.size() || i - starts_[p] < counts_[p])
        return p;
    return pairs_.size(); // cannot happen with starts taken from the counts
}

void FolderArchive::Record(std::int64_t i, IndexRecord &record) const
{
    const std::size_t p = PairOf(i);
    if (p < pairs_.size())
        ReadIndexRecord(*pairs_[p].index, i - starts_[p], record);
}

void FolderArchive::Frame(std::int64_t i, const IndexRecord &record, FrameBuffer &buffer) const
{
    const std::size_t p = PairOf(i);
    // A number outside every pair names no data file: an empty one's error.
    static const ArchiveFile none;
    ReadFrame(p < pairs_.size() ? *pairs_[p].data : none, record, buffer);
}

FrameVerdict FolderArchive::Verdict(std::int64_t i, const IndexRecord &record) const
{
    const std::size_t p = PairOf(i);
    return VerdictOf(record, p < pairs_.size() ? pairs_[p].data->size() : 0);
}

std::int64_t FolderArchive::Scan(std::int64_t first, std::int64_t count, std::uint8_t *dest) const
{
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t i = first + done;
        const std::size_t p = PairOf(i);
        if (p >= pairs_.size())
            break;
        const std::int64_t local = i - starts_[p];
        // Within this pair up to its end (the last pair: up to what is asked).
        const std::int64_t room =
            p + 1 == pairs_.size() ? count - done : std::min(count - done, counts_[p] - local);
        const std::int64_t got = ReadIndexRecords(*pairs_[p].index, local, room,
                                                  dest + done * static_cast<std::int64_t>(kRecordSize));
        done += got;
        if (got < room)
            break; // this pair's index ends early: a block never skips records
    }
    return done;
}

RecordPlace FolderArchive::Place(std::int64_t i) const
{
    const std::size_t p = std::min(PairOf(i), pairs_.empty() ? 0 : pairs_.size() - 1);
    const std::int64_t local = pairs_.empty() ? i : i - starts_[p];
    return {p, local, local * static_cast<std::int64_t>(kRecordSize)};
}

std::vector<PairFiles> FolderArchive::Files() const
{
    std::vector<PairFiles> files(pairs_.size());
    for (std::size_t p = 0; p < pairs_.size(); ++p) {
        files[p].dataFile = pairs_[p].data->name();
        files[p].indexFile = pairs_[p].index->name();
        files[p].dataSize = dataSizes_[p];
        files[p].indexSize = indexSizes_[p];
        files[p].firstRecord = starts_[p];
        files[p].records = counts_[p];
    }
    return files;
}

std::vector<int> FolderArchive::Descriptors() const
{
    std::vector<int> fds;
    fds.reserve(2 * pairs_.size());
    for (const PairOfFiles &pair : pairs_) {
        fds.push_back(pair.data->fd());
        fds.push_back(pair.index->fd());
    }
    return fds;
}

std::int64_t FolderArchive::FileBytes(std::size_t pair, bool index, std::int64_t offset, std::uint8_t *dest,
                                      std::int64_t size) const
{
    if (pair >= pairs_.size())
        return -1;
    return ReadFileBytes(index ? *pairs_[pair].index : *pairs_[pair].data, offset, dest, size);
}

} // namespace archive
