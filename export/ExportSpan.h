#pragma once
// Which records a stretch covers, chosen by each record's own stamp: a record
// whose stamp lies within [From, end of To's second] is in it, whatever the
// stamps around it do; with an input chosen, only that input's records.
#include "archive/Archive.h"
#include "archive/IndexRecord.h"
#include "export/FrameTiming.h"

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

// The times a stretch covers: keys from From up to (not including) the end
// of To's second. No From: open towards the first record; no To: towards the last.
struct StretchTimes {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> end;
    bool Contains(std::int64_t key) const { return (!from || key >= *from) && (!end || key < *end); }
};
StretchTimes TimesOf(std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey);

// What a record's own stamp says of it: inside the times; outside them and in
// its place; or loose (not a time, or misplaced by the stamp rule and outside
// the times), to be judged by the records around it.
enum class StampPlace { Inside, Outside, Loose };
StampPlace PlaceOfStamp(std::optional<std::int64_t> key, bool misplaced, const StretchTimes &times);

// Chooses the records of a stretch from the qualifying records fed in index
// order. Inside records are in it. A run of loose records is in it when the
// records on both sides of the run are inside (no From: the start counts as
// inside; no To: the end does). Outside records never are. The stretch is
// kept as index ranges that hold only records of the stretch among the
// qualifying ones, so it can be read again without judging anew.
class StretchSelector {
public:
    explicit StretchSelector(StretchTimes times);
    // The next qualifying record and the stamp of the one after it (none at the end).
    void Add(std::int64_t number, std::optional<std::int64_t> key, std::optional<std::int64_t> nextKey);
    // After the last record: settles a loose run at the end.
    void Finish();
    // Records of the stretch so far; loose records still waiting are not counted.
    std::int64_t Counted() const { return counted_; }
    // Loose records whose place is not settled yet.
    std::int64_t Waiting() const { return waitingCount_; }
    const std::vector<RecordSpan> &Runs() const { return runs_; }

private:
    void Append(std::int64_t first, std::int64_t last, std::int64_t count);

    StretchTimes times_;
    StampRule rule_; // over every qualifying record from the first, never reset
    std::vector<RecordSpan> runs_;
    std::int64_t counted_ = 0;
    bool lastSettledInside_; // the record before the waiting run was inside (or none, with no From)
    bool runOpen_ = false;   // the last settled record was appended to runs_.back()
    std::int64_t waitingFirst_ = 0;
    std::int64_t waitingLast_ = 0;
    std::int64_t waitingCount_ = 0;
};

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

// Chooses the stretch over a whole index a step at a time, so a window can
// keep answering while ten million records are looked at, and an export can
// be cancelled meanwhile.
class StretchScan {
public:
    // Records [0, count) of index; with input, only that input's records qualify.
    StretchScan(const archive::Archive &archive, std::int64_t count, StretchTimes times,
                std::optional<int> input);
    // Looks at up to maxRecords more records; true once the whole index is
    // looked at. Throws ArchiveError("Stream read error") as IndexScan does.
    bool Step(std::int64_t maxRecords);
    bool Done() const { return done_; }
    // Records of the stretch found so far; once done, all of them.
    std::int64_t Counted() const { return selector_.Counted(); }
    // The most the count can still become.
    std::int64_t UpperBound() const;
    // Once done: the index ranges that hold the stretch's records.
    const std::vector<RecordSpan> &Runs() const { return selector_.Runs(); }

private:
    IndexScan scan_;
    std::int64_t count_;
    std::optional<int> input_;
    StretchSelector selector_;
    bool havePending_ = false; // a qualifying record read, waiting for the next one's stamp
    std::int64_t pendingNumber_ = 0;
    std::optional<std::int64_t> pendingKey_;
    bool done_ = false;
};
