#pragma once
// The archive of several pairs read as one recording: their records follow
// one another pair by pair, never interleaved, and record numbers count
// through all of them. Each pair is read with its own files' operations.
#include "archive/Archive.h"
#include "archive/ArchiveFile.h"

#include <vector>

namespace archive {

struct PairOfFiles {
    const ArchiveFile *data = nullptr; // open; must outlive the archive
    const ArchiveFile *index = nullptr;
};

class FolderArchive final : public Archive {
public:
    // The pairs in the recording's order. Their sizes are taken here.
    explicit FolderArchive(std::vector<PairOfFiles> pairs);

    // The last pair's index is measured at each call, as a recorder still
    // writing it makes it grow; the others as last taken by Refresh().
    std::int64_t Count() const override;
    void Record(std::int64_t i, IndexRecord &record) const override;
    void Frame(std::int64_t i, const IndexRecord &record, FrameBuffer &buffer) const override;
    FrameVerdict Verdict(std::int64_t i, const IndexRecord &record) const override;
    // A block may run across pairs; it stops where a pair's index ends early.
    std::int64_t Scan(std::int64_t first, std::int64_t count, std::uint8_t *dest) const override;
    RecordPlace Place(std::int64_t i) const override;
    // The sizes as last taken (Refresh, and Count for the last pair's index).
    std::vector<PairFiles> Files() const override;
    std::vector<int> Descriptors() const override;
    std::int64_t FileBytes(std::size_t pair, bool index, std::int64_t offset, std::uint8_t *dest,
                           std::int64_t size) const override;
    // Measures every pair's two files again.
    bool Refresh() override;

    std::size_t PairCount() const { return pairs_.size(); }
    // The pair record i lies in (PairCount() when none), by the counts last taken.
    std::size_t PairOf(std::int64_t i) const;
    // The data files laid end to end, as last measured: the bytes of the pairs
    // before pair p, and of all of them.
    std::int64_t DataBefore(std::size_t p) const
    {
        return p < dataStarts_.size() ? dataStarts_[p] : DataTotal();
    }
    std::int64_t DataTotal() const { return dataTotal_; }
    std::int64_t DataSize(std::size_t p) const { return p < dataSizes_.size() ? dataSizes_[p] : 0; }
    const std::string &DataFileName(std::size_t p) const { return pairs_.at(p).data->name(); }

private:
    void TakeLastCount() const;

    std::vector<PairOfFiles> pairs_;
    mutable std::vector<std::int64_t> counts_; // whole records of each index
    mutable std::vector<std::int64_t> starts_; // the first record number of each pair
    std::vector<std::int64_t> dataSizes_;      // of each data file
    std::vector<std::int64_t> indexSizes_;
    std::vector<std::int64_t> dataStarts_;
    std::int64_t dataTotal_ = 0;
};

} // namespace archive
