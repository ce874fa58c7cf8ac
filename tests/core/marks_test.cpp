// The marks model: stretches in recording order, the list's order and its
// changed flag, and matching a mark against what the recording holds now.
#include "core/Marks.h"

#include <QtTest>

#include <map>
#include <utility>

using marks::Kind;
using marks::Mark;
using marks::MarkFrame;
using marks::Match;

namespace {

// As long as a SHA-256 in hex; the tests need only that the two differ.
const QString kHashA(64, u'a');
const QString kHashB(64, u'b');

// Builds a frame whose place and time follow from its record number: record 5 lies at offset 5000,
// five seconds after noon. Offset, size and default hash must stay equal to those in Holding, or
// the rows that expect a match fail.
MarkFrame Frame(std::int64_t record, const QString &hash = kHashA)
{
    MarkFrame frame;
    frame.pairFile = QStringLiteral("ev.dat");
    frame.pairRecord = record;
    frame.recordNumber = record;
    frame.datOffset = record * 1000;
    frame.frameSize = 900;
    // Times are in days, so a record is a second. The divisor is a double because a whole-number
    // division would give 0 for these small records.
    frame.frameTime = 38051.5 + record / 86400.0;
    frame.input = 3;
    frame.system = 1;
    frame.sha256 = hash;
    return frame;
}

// A recording as the lookup sees it: (pair, record) to its place and hash.
using Recorded = std::map<std::pair<QString, qint64>, marks::RecordedFrame>;

marks::FrameLookup LookupIn(const Recorded &recorded)
{
    // The map is captured by copy, so the lookup stays valid after a temporary passed to LookupIn
    // is gone, as in match().
    return [recorded](const QString &pair, std::int64_t record) -> std::optional<marks::RecordedFrame> {
        const auto found = recorded.find({pair, record});
        // An empty result means the record is not there, which the matching tells apart from a
        // record with other contents.
        if (found == recorded.end())
            return std::nullopt;
        return found->second;
    };
}

// Gives each listed record of ev.dat the same offset, size and hash that Frame gives it by
// default.
Recorded Holding(std::initializer_list<std::int64_t> records)
{
    Recorded recorded;
    for (const std::int64_t record : records)
        recorded[{QStringLiteral("ev.dat"), record}] = {record * 1000, 900, kHashA};
    return recorded;
}

} // namespace

Q_DECLARE_METATYPE(Match)

class MarksTest : public QObject {
    Q_OBJECT

private slots:
    void stretchEndsInOrder_data();
    void stretchEndsInOrder();
    void listKeepsRecordingOrder();
    void changedFlag();
    void match_data();
    void match();
    void stampText();
};

void MarksTest::stretchEndsInOrder_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::newRow("forward") << qint64(3) << qint64(9) << qint64(3) << qint64(9);
    QTest::newRow("end before start swaps") << qint64(9) << qint64(3) << qint64(3) << qint64(9);
    QTest::newRow("one frame") << qint64(5) << qint64(5) << qint64(5) << qint64(5);
}

void MarksTest::stretchEndsInOrder()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    const Mark mark = marks::StretchMark(Frame(start), Frame(end), true, 7, QStringLiteral("t"));
    QCOMPARE(mark.kind, Kind::Stretch);
    // The cast makes both sides one type for QCOMPARE, since std::int64_t and qint64 are different
    // types on some platforms.
    QCOMPARE(qint64(mark.first.recordNumber), first);
    QCOMPARE(qint64(mark.last.recordNumber), last);
    QCOMPARE(mark.first.datOffset, first * 1000); // the whole frame moves with its number
    QVERIFY(mark.filterOn);
    QCOMPARE(mark.filterInput, 7);
}

void MarksTest::listKeepsRecordingOrder()
{
    marks::MarkList list;
    // Add returns the index the mark was put at, so the values below also trace the order as it
    // grows.
    QCOMPARE(list.Add(marks::PointMark(Frame(5), QStringLiteral("a"))), 0);
    QCOMPARE(list.Add(marks::PointMark(Frame(2), QStringLiteral("b"))), 0);
    // It starts at record 5 like the point already there but ends later, so it goes after it, at
    // 2.
    QCOMPARE(list.Add(marks::StretchMark(Frame(5), Frame(8), false, 1, QStringLiteral("c"))), 2);
    QCOMPARE(list.Add(marks::PointMark(Frame(5), QStringLiteral("d"))),
             2); // after the equal point, before the longer stretch
    QCOMPARE(list.Add(marks::PointMark(Frame(9), QStringLiteral("e"))), 4);
    QStringList titles;
    for (const Mark &mark : list.Items())
        titles << mark.title;
    QCOMPARE(titles, QStringList({"b", "a", "d", "c", "e"}));
    QCOMPARE(list.NextNumber(), 6);

    // Read from a file: sorted the same way, numbering goes on after them.
    std::vector<Mark> read = {marks::PointMark(Frame(7), QStringLiteral("x")),
                              marks::PointMark(Frame(1), QStringLiteral("y"))};
    // The next number comes from the two marks read, not from the five that were in the list
    // before.
    list.Replace(read);
    QCOMPARE(list.At(0).title, QStringLiteral("y"));
    QCOMPARE(list.NextNumber(), 3);
}

void MarksTest::changedFlag()
{
    marks::MarkList list;
    QVERIFY(!list.Changed());
    list.Add(marks::PointMark(Frame(1), QStringLiteral("a")));
    QVERIFY(list.Changed());
    list.MarkSaved();
    QVERIFY(!list.Changed());
    // The setters compare before they raise the flag; the note is still empty, so an empty QString
    // changes nothing either.
    list.SetTitle(0, QStringLiteral("a")); // the same text: nothing changed
    list.SetNote(0, QString());
    QVERIFY(!list.Changed());
    list.SetNote(0, QStringLiteral("car"));
    QVERIFY(list.Changed());
    list.MarkSaved();
    list.Remove(0);
    QVERIFY(list.Changed());
    // Replace drops the flag even though the removal above was not saved: the list now equals what
    // was read.
    list.Replace({marks::PointMark(Frame(1), QStringLiteral("a"))});
    QVERIFY(!list.Changed());
    list.SetTitle(0, QStringLiteral("b"));
    // Clear also drops the flag, here straight after a title was edited.
    list.Clear();
    QVERIFY(!list.Changed());
    QCOMPARE(list.Count(), 0);
}

void MarksTest::match_data()
{
    QTest::addColumn<Mark>("mark");
    QTest::addColumn<Match>("expected");
    const Recorded recorded = Holding({1, 2, 3});
    // Three variants of record 2, each with a single field changed, so a row fails only for the
    // field it names.
    auto other = Frame(2);
    other.pairFile = QStringLiteral("other.dat");
    auto moved = Frame(2);
    moved.datOffset += 1;
    auto resized = Frame(2);
    resized.frameSize = 901;
    QTest::newRow("point matches") << marks::PointMark(Frame(2), {}) << Match::Matches;
    QTest::newRow("other bytes") << marks::PointMark(Frame(2, kHashB), {}) << Match::Differs;
    // The hash is the same, but offset 2001 against the recorded 2000 is enough to differ.
    QTest::newRow("record moved in the data file") << marks::PointMark(moved, {}) << Match::Differs;
    QTest::newRow("another frame size") << marks::PointMark(resized, {}) << Match::Differs;
    QTest::newRow("record cut off the index") << marks::PointMark(Frame(4), {}) << Match::Missing;
    // The record number 2 exists in ev.dat, yet the lookup goes by pair and number together.
    QTest::newRow("another pair") << marks::PointMark(other, {}) << Match::Missing;
    QTest::newRow("stretch matches") << marks::StretchMark(Frame(1), Frame(3), false, 1, {})
                                     << Match::Matches;
    QTest::newRow("stretch end differs")
        << marks::StretchMark(Frame(1), Frame(3, kHashB), false, 1, {}) << Match::Differs;
    // Missing outranks Differs: record 7 is not held, so the wrong hash at the start no longer
    // decides.
    QTest::newRow("stretch end missing, start differs")
        << marks::StretchMark(Frame(1, kHashB), Frame(7), false, 1, {}) << Match::Missing;
}

void MarksTest::match()
{
    QFETCH(Mark, mark);
    QFETCH(Match, expected);
    const marks::FrameLookup lookup = LookupIn(Holding({1, 2, 3}));
    QCOMPARE(marks::MatchMark(mark, lookup), expected);

    marks::MarkList list;
    list.Add(mark);
    // Rematch must store in each mark the same answer MatchMark gives for it alone.
    list.Rematch(lookup);
    QCOMPARE(list.At(0).match, expected);
    QCOMPARE(list.At(0).first, mark.first); // never moved to another record
}

void MarksTest::stampText()
{
    // The fraction is 52267.64 / 86400 of a day. A double near 38051 still resolves less than a
    // microsecond, so the milliseconds come out exact and are padded to three digits.
    QCOMPARE(marks::StampText(38051 + (14 * 3600 + 31 * 60 + 7.64) / 86400.0),
             QStringLiteral("2004-03-05 14:31:07.640"));
    QCOMPARE(marks::StampText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("—"));
    // This value is finite, so a test for NaN alone would let it through to a date no calendar
    // holds.
    QCOMPARE(marks::StampText(1e300), QStringLiteral("—"));
}

QTEST_GUILESS_MAIN(MarksTest)
#include "marks_test.moc"
