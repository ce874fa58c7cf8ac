#pragma once
// Which records a stretch covers: from the first record at or after From to
// the last record at or before the end of To's second, found by the binary
// search on time stamps; with an input chosen, only that input's records.
#include "archive/Archive.h"
#include "archive/IndexRecord.h"

#include <cstdint>
#include <optional>
#include <vector>

inline constexpr const char *kFromAfterToText = "Начало промежутка позже его конца.";
inline constexpr const char *kNoRecordsText = "В выбранном промежутке нет записей.";

// Records [first, end) in index order. Empty when first >= end.
struct RecordSpan {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t size() const { return end > first ? end - first : 0; }
};

// The start of key's second (14:35:07.640 gives 14:35:07.000).
std::int64_t WholeSecondOf(std::int64_t key);

// The first key after To's whole second (14:35:00 covers up to 14:35:00.999).
std::int64_t EndOfSecond(std::int64_t toKey);

// True when From lies after the whole second of To; the stretch is then refused.
bool FromAfterTo(std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey);

// No From: from the first record; no To: to the last.
RecordSpan FindRecordSpan(const archive::Archive &archive, std::int64_t count,
                          std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey);

// Reads the index records of a span in order, many at a time.
class IndexScan {
public:
    IndexScan(const archive::Archive &archive, RecordSpan span);
    // The next record and its number; false at the span's end. Throws
    // ArchiveError("Stream read error") when a record of the span cannot be
    // read: the index shrank, or the read failed.
    bool Next(archive::IndexRecord &record, std::int64_t &number);
    std::int64_t Position() const { return next_; }
    bool AtEnd() const { return next_ >= span_.end; }

private:
    const archive::Archive &archive_;
    RecordSpan span_;
    std::int64_t next_;
    std::vector<std::uint8_t> block_;
    std::int64_t blockFirst_ = 0;
    std::int64_t blockCount_ = 0;
};

// Counts the records of one input in a span, a step at a time, so a window can
// keep answering while a long span is counted.
class InputCounter {
public:
    InputCounter(const archive::Archive &archive, RecordSpan span, std::int32_t input);
    // Looks at up to maxRecords more records; true once the whole span is counted.
    bool Step(std::int64_t maxRecords);
    bool Done() const { return done_; }
    std::int64_t Counted() const { return counted_; }
    // Records of the span not looked at yet: the count can grow by at most this.
    std::int64_t Remaining() const;

private:
    IndexScan scan_;
    RecordSpan span_;
    std::int32_t input_;
    std::int64_t counted_ = 0;
    bool done_ = false;
};
