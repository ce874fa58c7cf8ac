#pragma once
// Marks against an archive: the frame a mark names, read and hashed now, and
// where a mark's pair and record lie in the archive open now.
#include "archive/Archive.h"
#include "core/Marks.h"

#include <QString>

#include <cstdint>
#include <optional>

// The pair's data file name as marks name it: without its folder.
QString PairName(const archive::PairFiles &pair);

// Record i as a mark names it, its frame read and hashed now. Throws as Archive::Frame does.
marks::MarkFrame MarkFrameOf(const archive::Archive &archive, std::int64_t i);

// The archive's record number of a pair's record, or none when that pair or record is not there.
std::optional<std::int64_t> RecordOf(const archive::Archive &archive, const QString &pairFile,
                                     std::int64_t pairRecord);

// What the archive holds now at a mark's pair and record (the archive must outlive the lookup).
marks::FrameLookup LookupIn(const archive::Archive &archive);
