#pragma once
// The archive of one pair of files: each operation is the pair's own read
// operation on the two open files, exactly, with nothing kept between calls.
#include "archive/Archive.h"
#include "archive/ArchiveFile.h"

namespace archive {

class PairArchive final : public Archive {
public:
    // Both files must outlive the archive; either may be closed or reopened
    // meanwhile (a closed index holds no record, a closed data file no frame).
    PairArchive(const ArchiveFile &dataFile, const ArchiveFile &indexFile)
        : data_(dataFile), index_(indexFile)
    {
    }

    std::int64_t Count() const override;
    void Record(std::int64_t i, IndexRecord &record) const override;
    void Frame(std::int64_t i, const IndexRecord &record, FrameBuffer &buffer) const override;
    FrameVerdict Verdict(std::int64_t i, const IndexRecord &record) const override;
    std::int64_t Scan(std::int64_t first, std::int64_t count, std::uint8_t *dest) const override;
    RecordPlace Place(std::int64_t i) const override;
    std::vector<PairFiles> Files() const override;
    std::vector<int> Descriptors() const override;
    std::int64_t FileBytes(std::size_t pair, bool index, std::int64_t offset, std::uint8_t *dest,
                           std::int64_t size) const override;
    bool Refresh() override { return false; }

private:
    const ArchiveFile &data_;
    const ArchiveFile &index_;
};

} // namespace archive
