#pragma once
// The reviewer's marks: a point on one frame, or a stretch from one frame to
// another, each naming the recorded bytes it was taken on (pair, record,
// place in the data file, SHA-256), with a title and a note. A list in time
// order that knows whether it changed since it was last saved, and the rule
// that matches a mark against the recording open now.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace marks {

// One frame as a mark names it.
struct MarkFrame {
    QString pairFile;              // the pair's data file name, without its folder
    std::int64_t pairRecord = 0;   // the record number in that pair's index
    std::int64_t recordNumber = 0; // the record number in the whole recording
    std::int64_t datOffset = 0;
    std::int32_t frameSize = 0;
    double frameTime = 0;
    std::int32_t input = 0;
    std::int32_t system = 0;
    QString sha256; // 64 lowercase hex digits, of the frame's bytes when the mark was made

    friend bool operator==(const MarkFrame &, const MarkFrame &) = default;
};

enum class Kind { Point, Stretch };

// How a mark stands against the open recording.
enum class Match {
    Matches, // the same pair, record and bytes
    Differs, // the record is there but its place or its bytes are not the marked ones
    Missing, // no such pair or record (e.g. the index was cut short since)
};

struct Mark {
    Kind kind = Kind::Point;
    MarkFrame first;
    MarkFrame last; // a point: the same as first
    // A stretch: the input filter as it stood when the stretch was taken.
    bool filterOn = false;
    std::int32_t filterInput = 1;
    QString title;
    QString note;
    Match match = Match::Matches;

    friend bool operator==(const Mark &, const Mark &) = default;
};

// "Отметка N".
QString DefaultTitle(int number);

// A stamp as "yyyy-MM-dd HH:mm:ss.zzz", the same everywhere whatever the user's
// formats (case files, reports, the list); "—" for one that is not a time.
QString StampText(double frameTime);

Mark PointMark(const MarkFrame &frame, const QString &title);
// The two ends in recording order: an end before the start swaps them.
Mark StretchMark(const MarkFrame &start, const MarkFrame &end, bool filterOn, std::int32_t filterInput,
                 const QString &title);

// The order marks are listed and reported in: by the first frame's place in the
// recording, then the last's; equal marks keep the order they came in.
bool EarlierThan(const Mark &a, const Mark &b);

// What the open recording holds at a mark's record: its place and the SHA-256
// of its bytes (empty when they cannot be read).
struct RecordedFrame {
    std::int64_t datOffset = 0;
    std::int32_t frameSize = 0;
    QString sha256;
};
// The frame a pair's record names, or none when the pair or the record is not there.
using FrameLookup =
    std::function<std::optional<RecordedFrame>(const QString &pairFile, std::int64_t pairRecord)>;

Match MatchFrame(const MarkFrame &frame, const FrameLookup &lookup);
// A stretch matches when both its ends do; Missing wins over Differs.
Match MatchMark(const Mark &mark, const FrameLookup &lookup);

// The marks of one review, kept in time order.
class MarkList {
public:
    const std::vector<Mark> &Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }
    const Mark &At(int row) const { return items_.at(static_cast<std::size_t>(row)); }

    // Inserts in time order and returns the row it took.
    int Add(Mark mark);
    void Remove(int row);
    void SetTitle(int row, const QString &title);
    void SetNote(int row, const QString &note);
    // Replaces everything (a case file read): unchanged until edited.
    void Replace(std::vector<Mark> marks);
    void Clear();
    // The number the next default title takes: one more than the marks made or read.
    int NextNumber() const { return next_; }

    // Changed since the last MarkSaved, Replace or Clear.
    bool Changed() const { return changed_; }
    void MarkSaved() { changed_ = false; }

    void Rematch(const FrameLookup &lookup);

private:
    std::vector<Mark> items_;
    bool changed_ = false;
    int next_ = 1;
};

} // namespace marks
