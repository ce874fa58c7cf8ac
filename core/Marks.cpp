/*
 * Builds marks, orders them and checks them against a recording through a lookup the caller
 * supplies. MarkList keeps its vector sorted by EarlierThan: Add inserts at the sorted place and
 * Replace sorts what it is given, so a row number may name another mark after an Add or Remove.
 * Edits raise the changed flag, Replace and Clear lower it, and Rematch updates the match results
 * without touching it.
 */
#include "core/Marks.h"

#include "core/TimeText.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace marks {

QString DefaultTitle(int number)
{
    return QStringLiteral("Отметка ") + QString::number(number);
}

QString StampText(double frameTime)
{
    // The dash covers two failures: a stamp that has no key, and a key that gives no valid date
    // and time.
    const std::optional<std::int64_t> key = FrameTimeKey(frameTime);
    const QDateTime fields = key ? DateTimeOfKey(*key) : QDateTime();
    if (!fields.isValid())
        return QStringLiteral("—");
    return fields.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

Mark PointMark(const MarkFrame &frame, const QString &title)
{
    Mark mark;
    mark.kind = Kind::Point;
    mark.first = frame;
    mark.last = frame;
    mark.title = title;
    return mark;
}

Mark StretchMark(const MarkFrame &start, const MarkFrame &end, bool filterOn, std::int32_t filterInput,
                 const QString &title)
{
    Mark mark;
    mark.kind = Kind::Stretch;
    // Ends at records 90 and 40 become first 40 and last 90; ends on the same record stay as
    // given.
    const bool swapped = end.recordNumber < start.recordNumber;
    mark.first = swapped ? end : start;
    mark.last = swapped ? start : end;
    mark.filterOn = filterOn;
    mark.filterInput = filterInput;
    mark.title = title;
    return mark;
}

bool EarlierThan(const Mark &a, const Mark &b)
{
    if (a.first.recordNumber != b.first.recordNumber)
        return a.first.recordNumber < b.first.recordNumber;
    return a.last.recordNumber < b.last.recordNumber;
}

Match MatchFrame(const MarkFrame &frame, const FrameLookup &lookup)
{
    // An empty lookup function is treated like a record that is not there, since calling it would
    // throw.
    const std::optional<RecordedFrame> recorded =
        lookup ? lookup(frame.pairFile, frame.pairRecord) : std::nullopt;
    if (!recorded)
        return Match::Missing;
    // An empty recorded hash means the bytes could not be read, so it is tested by itself:
    // otherwise it would equal a mark whose own hash is empty.
    if (recorded->datOffset != frame.datOffset || recorded->frameSize != frame.frameSize ||
        recorded->sha256.isEmpty() || recorded->sha256 != frame.sha256)
        return Match::Differs;
    return Match::Matches;
}

Match MatchMark(const Mark &mark, const FrameLookup &lookup)
{
    const Match first = MatchFrame(mark.first, lookup);
    if (mark.kind == Kind::Point)
        return first;
    const Match last = MatchFrame(mark.last, lookup);
    if (first == Match::Missing || last == Match::Missing)
        return Match::Missing;
    if (first == Match::Differs || last == Match::Differs)
        return Match::Differs;
    return Match::Matches;
}

int MarkList::Add(Mark mark)
{
    // After every mark it does not precede: equal marks keep their order of coming.
    const auto at = std::upper_bound(items_.begin(), items_.end(), mark, EarlierThan);
    const auto row = static_cast<int>(at - items_.begin());
    items_.insert(at, std::move(mark));
    // Remove does not lower this, so after three additions to a cleared list and one removal the
    // next number is still 4 and no default number is handed out twice.
    ++next_;
    changed_ = true;
    return row;
}

void MarkList::Remove(int row)
{
    // The row must be within 0 .. Count() - 1, as erase does no range check of its own.
    items_.erase(items_.begin() + row);
    changed_ = true;
}

void MarkList::SetTitle(int row, const QString &title)
{
    Mark &mark = items_.at(static_cast<std::size_t>(row));
    // Setting the title it already has is no edit and leaves the changed flag as it was.
    if (mark.title == title)
        return;
    mark.title = title;
    changed_ = true;
}

void MarkList::SetNote(int row, const QString &note)
{
    Mark &mark = items_.at(static_cast<std::size_t>(row));
    if (mark.note == note)
        return;
    mark.note = note;
    changed_ = true;
}

void MarkList::Replace(std::vector<Mark> marks)
{
    std::stable_sort(marks.begin(), marks.end(), EarlierThan);
    items_ = std::move(marks);
    // Numbering goes by the count and not by the titles: five marks read make the next number 6.
    next_ = Count() + 1;
    changed_ = false;
}

void MarkList::Clear()
{
    items_.clear();
    next_ = 1;
    changed_ = false;
}

void MarkList::Rematch(const FrameLookup &lookup)
{
    for (Mark &mark : items_)
        mark.match = MatchMark(mark, lookup);
}

} // namespace marks
