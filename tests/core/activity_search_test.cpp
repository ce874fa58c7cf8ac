// The activity search's method: the region in blocks and where decoding may
// stop, the block comparison less the region's mean change, the sensitivity's
// thresholds, and the merging of hits into intervals.
#include "core/ActivitySearch.h"

#include <QtTest>

#include <cstdint>
#include <vector>

using activity::BlockSpan;
using activity::Hit;
using activity::Interval;
using activity::Region;

// The test tables store these types in columns, which goes through Qt's metatype system; the
// declaration has to come before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(activity::BlockSpan)
Q_DECLARE_METATYPE(activity::Region)

namespace {

// A 1/8 picture of w x h blocks, all of one level, with a few blocks set.
struct Picture {
    int width, height;
    // One byte per block, row after row without padding, so the block at x, y is at y * width + x.
    std::vector<std::uint8_t> bytes;
    Picture(int w, int h, int level) : width(w), height(h), bytes(std::size_t(w * h), std::uint8_t(level)) {}
    void Set(int x, int y, int level) { bytes[std::size_t(y * width + x)] = std::uint8_t(level); }
    // Clamps instead of wrapping. A block that hits 0 or 255 moves by less than delta, so the
    // change is uniform only while the levels stay inside the range.
    void AddEverywhere(int delta)
    {
        for (auto &b : bytes)
            b = std::uint8_t(std::clamp(int(b) + delta, 0, 255));
    }
    // The rows point into bytes, so the picture must outlive them. The last value is the number of
    // the row the pointer starts at, here the top one.
    activity::LumaRows Rows() const { return {bytes.data(), width, 0}; }
};

} // namespace

class ActivitySearchTest : public QObject {
    Q_OBJECT

private slots:
    void blocksOf_data()
    {
        // A span is left, top, right, bottom in blocks of 8 pixels, with right and bottom
        // exclusive. The last row needed is therefore bottom - 1: 1080 / 8 = 135 rows, the last
        // being 134. A default Region means the whole frame.
        QTest::addColumn<Region>("region");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<BlockSpan>("span");
        QTest::addColumn<int>("lastRow");
        QTest::newRow("whole 1920x1080") << Region{} << 1920 << 1080 << BlockSpan{0, 0, 240, 135} << 134;
        // Partly filled blocks count: 100 / 8 = 12.5 gives 13 columns, and 50 / 8 = 6.25 gives 7
        // rows.
        QTest::newRow("whole, sizes not of 8") << Region{} << 100 << 50 << BlockSpan{0, 0, 13, 7} << 6;
        QTest::newRow("one block") << Region{16, 24, 8, 8} << 320 << 240 << BlockSpan{2, 3, 3, 4} << 3;
        QTest::newRow("one pixel touches its block")
            << Region{17, 25, 1, 1} << 320 << 240 << BlockSpan{2, 3, 3, 4} << 3;
        QTest::newRow("across block edges") << Region{7, 7, 2, 2} << 320 << 240 << BlockSpan{0, 0, 2, 2} << 1;
        QTest::newRow("top quarter") << Region{0, 0, 1920, 270} << 1920 << 1080 << BlockSpan{0, 0, 240, 34}
                                     << 33;
        // The left edge rounds down, 300 / 8 = 37.5 to 37, while the right edge stops at the
        // frame, 320 / 8 = 40, not at 400 / 8 = 50.
        QTest::newRow("clipped by the frame")
            << Region{300, 200, 100, 100} << 320 << 240 << BlockSpan{37, 25, 40, 30} << 29;
        // The region ends at pixel -50 + 60 = 10, which lies in block 1, so the exclusive end is
        // 2. The part left of and above the frame is dropped.
        QTest::newRow("negative origin")
            << Region{-50, -50, 60, 60} << 320 << 240 << BlockSpan{0, 0, 2, 2} << 1;
        QTest::newRow("outside a smaller frame")
            << Region{400, 300, 50, 50} << 320 << 240 << BlockSpan{} << -1;
        // The size is the largest 32-bit int, so rounding its end up to a block edge in int
        // arithmetic would overflow before the frame could clip it.
        QTest::newRow("huge region") << Region{0, 0, 2147483647, 2147483647} << 64 << 64
                                     << BlockSpan{0, 0, 8, 8} << 7;
        QTest::newRow("no frame") << Region{} << 0 << 0 << BlockSpan{} << -1;
    }

    void blocksOf()
    {
        QFETCH(Region, region);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(BlockSpan, span);
        QFETCH(int, lastRow);
        const BlockSpan got = activity::BlocksOf(region, width, height);
        QCOMPARE(got, span);
        // An empty span has no last row, so the -1 in those table rows is a filler that is not
        // compared.
        if (!got.Empty())
            QCOMPARE(activity::LastRowNeeded(got), lastRow);
    }

    void thresholds_data()
    {
        // The expected values follow two curves. The block threshold is 44 - 0.4 * s, so 43.6, 24
        // and 4 for s = 1, 50 and 100. The share threshold is 0.001 * ((101 - s) / 51) squared,
        // which is 0.001 at 50.
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<double>("block");
        QTest::addColumn<double>("share");
        QTest::newRow("1") << 1 << 43.6 << 0.001 * (100.0 / 51) * (100.0 / 51);
        QTest::newRow("default 50") << 50 << 24.0 << 0.001 * (51.0 / 51) * (51.0 / 51);
        QTest::newRow("100") << 100 << 4.0 << 0.001 * (1.0 / 51) * (1.0 / 51);
        QTest::newRow("below the range: 1") << -5 << 43.6 << 0.001 * (100.0 / 51) * (100.0 / 51);
        QTest::newRow("above the range: 100") << 400 << 4.0 << 0.001 * (1.0 / 51) * (1.0 / 51);
    }

    void thresholds()
    {
        QFETCH(int, sensitivity);
        QFETCH(double, block);
        QFETCH(double, share);
        QVERIFY(qFuzzyCompare(activity::BlockThreshold(sensitivity), block));
        QVERIFY(qFuzzyCompare(activity::ShareThreshold(sensitivity), share));
    }

    // Higher sensitivity never asks for more.
    void thresholdsFallWithSensitivity()
    {
        // Starts at 2 because each step is compared with the one below it. The comparison is
        // strict: a flat stretch would fail too.
        for (int s = 2; s <= 100; ++s) {
            QVERIFY(activity::BlockThreshold(s) < activity::BlockThreshold(s - 1));
            QVERIFY(activity::ShareThreshold(s) < activity::ShareThreshold(s - 1));
        }
    }

    void activity_data()
    {
        QTest::addColumn<int>("lightChange");    // added to every block of the current frame
        QTest::addColumn<QList<int>>("changed"); // x, y, new level of blocks that change
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<double>("share");
        QTest::addColumn<bool>("hit");
        // 20 x 10 blocks of level 100: 200 blocks.
        QTest::newRow("nothing") << 0 << QList<int>{} << 50 << 0.0 << false;
        QTest::newRow("one block far off") << 0 << QList<int>{3, 3, 200} << 50 << 0.005 << true;
        // The block rises by 25 and the mean by 25 / 200 = 0.125, which leaves 24.875, still over
        // 24. A table value of 124 would leave 23.88 and miss.
        QTest::newRow("one block just over 24") << 0 << QList<int>{3, 3, 125} << 50 << 0.005 << true;
        QTest::newRow("one block just under 24") << 0 << QList<int>{3, 3, 123} << 50 << 0.0 << false;
        QTest::newRow("the light brightens everything") << 40 << QList<int>{} << 50 << 0.0 << false;
        QTest::newRow("the light darkens everything") << -60 << QList<int>{} << 100 << 0.0 << false;
        // 40 brighter everywhere and one block 140 brighter: 100 more than the rest.
        QTest::newRow("a change within a light change") << 40 << QList<int>{5, 5, 240} << 50 << 0.005 << true;
        // Each block rises by 30 and keeps 29.4 after the mean of 120 / 200 = 0.6 is taken. That
        // is under 43.6 at sensitivity 1 but over 4 at 100, where 4 of 200 blocks give 0.02.
        QTest::newRow("four blocks, low sensitivity")
            << 0 << QList<int>{1, 1, 130, 2, 1, 130, 1, 2, 130, 2, 2, 130} << 1 << 0.0 << false;
        QTest::newRow("four blocks, high sensitivity")
            << 0 << QList<int>{1, 1, 130, 2, 1, 130, 1, 2, 130, 2, 2, 130} << 100 << 0.02 << true;
        QTest::newRow("darker blocks count too")
            << 0 << QList<int>{0, 0, 10, 19, 9, 10} << 50 << 0.01 << true;
    }

    void activity()
    {
        QFETCH(int, lightChange);
        QFETCH(QList<int>, changed);
        QFETCH(int, sensitivity);
        QFETCH(double, share);
        QFETCH(bool, hit);
        const Picture reference(20, 10, 100);
        Picture current = reference;
        // Comes before the single blocks are set, so the levels in the table are final and the
        // light change is not added to them.
        current.AddEverywhere(lightChange);
        for (qsizetype i = 0; i + 2 < changed.size(); i += 3)
            current.Set(changed[i], changed[i + 1], changed[i + 2]);
        const BlockSpan span{0, 0, 20, 10};
        const double got = activity::Activity(reference.Rows(), current.Rows(), span, sensitivity);
        // qFuzzyCompare is relative and of no use when one side is 0; adding 1 to both makes the
        // rows with share 0 comparable.
        QVERIFY2(qFuzzyCompare(got + 1, share + 1), qPrintable(QString::number(got)));
        QCOMPARE(activity::IsHit(got, span.Count(), sensitivity), hit);
    }

    // Only the span's blocks are read, from rows that start at the span's first
    // row (what a decode of a row range holds).
    void activityWithinTheSpanOnly()
    {
        const Picture reference(20, 10, 100);
        Picture current = reference;
        current.Set(0, 0, 250);  // outside the span
        current.Set(15, 8, 250); // inside
        // 10 columns by 4 rows, so one changed block is a share of 1 / 40.
        const BlockSpan span{10, 6, 20, 10};
        // Hands over a pointer to row 6 together with that row number. Code that indexed from row
        // 0 would read six rows too far down and leave the buffer.
        const auto rows = [](const Picture &p) {
            return activity::LumaRows{p.bytes.data() + 6 * p.width, p.width, 6};
        };
        QVERIFY(qFuzzyCompare(activity::Activity(rows(reference), rows(current), span, 50), 1.0 / 40));
        // Puts the inner block back while the one at 0, 0 stays changed, so any share left over
        // would come from outside the span.
        current.Set(15, 8, 100);
        QCOMPARE(activity::Activity(rows(reference), rows(current), span, 50), 0.0);
        // With no blocks the share must come out as 0, not as a division by zero.
        QCOMPARE(activity::Activity(rows(reference), rows(current), BlockSpan{}, 50), 0.0);
    }

    // In a region of one block (or up to three) the mean change would be the
    // change itself: there it is not taken away, and the blocks alone decide.
    void regionsOfFewBlocks_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("change"); // of the first block; 0: all blocks 150 brighter
        QTest::addColumn<double>("share");
        QTest::newRow("one block, a large change") << 1 << 150 << 1.0;
        QTest::newRow("one block, a small one") << 1 << 10 << 0.0;
        // Taking the mean of 50 here would leave 100, -50 and -50, all beyond 24, and report the
        // whole region instead of one block in three.
        QTest::newRow("three blocks") << 3 << 150 << 1.0 / 3;
        // 150 / 8 is taken from every block: the others move by less than 24.
        QTest::newRow("eight blocks: the mean is taken") << 8 << 150 << 0.125;
        QTest::newRow("four blocks all alike: a light change") << 4 << 0 << 0.0;
        QTest::newRow("three blocks all alike: counted") << 3 << 0 << 1.0;
    }

    void regionsOfFewBlocks()
    {
        QFETCH(int, blocks);
        QFETCH(int, change);
        QFETCH(double, share);
        const Picture reference(blocks, 1, 50);
        Picture current = reference;
        // A change of 0 is the marker for the rows where all blocks move alike, from 50 to 200,
        // which stays clear of the clamp.
        if (change == 0)
            current.AddEverywhere(150);
        else
            current.Set(0, 0, 50 + change);
        const BlockSpan span{0, 0, blocks, 1};
        const double got = activity::Activity(reference.Rows(), current.Rows(), span, 50);
        QVERIFY2(qFuzzyCompare(got + 1, share + 1), qPrintable(QString::number(got)));
        QCOMPARE(activity::IsHit(got, span.Count(), 50), share > 0);
    }

    void merge_data()
    {
        QTest::addColumn<QList<double>>("times"); // seconds of hits on records 0, 1, 2, ...
        QTest::addColumn<QList<int>>("expected"); // first, last record of each interval
        QTest::newRow("none") << QList<double>{} << QList<int>{};
        QTest::newRow("one") << QList<double>{5} << QList<int>{0, 0};
        // The gap is measured from the previous hit, not from the first: 1, 1.9 and 1.9 seconds
        // join up although the interval lasts 4.8.
        QTest::newRow("close together") << QList<double>{0, 1, 2.9, 4.8} << QList<int>{0, 3};
        QTest::newRow("exactly 2 s apart: separate") << QList<double>{0, 2} << QList<int>{0, 0, 1, 1};
        QTest::newRow("just under 2 s: one") << QList<double>{0, 1.999} << QList<int>{0, 1};
        QTest::newRow("two groups") << QList<double>{0, 0.5, 10, 10.04, 11} << QList<int>{0, 1, 2, 4};
        // The step from 101 to 3 is -98, which a plain "less than 2" would accept; going far back
        // in time has to split as well.
        QTest::newRow("a stamp far back starts anew")
            << QList<double>{100, 101, 3, 3.5} << QList<int>{0, 1, 2, 3};
    }

    void merge()
    {
        QFETCH(QList<double>, times);
        QFETCH(QList<int>, expected);
        std::vector<Hit> hits;
        for (qsizetype i = 0; i < times.size(); ++i)
            hits.push_back({i, times[i], 0.01 * double(i + 1)});
        const std::vector<Interval> intervals = activity::MergeHits(hits);
        // Two numbers are expected per interval. The check comes first because it returns on
        // failure, which keeps the indexes into expected valid in the loop.
        QCOMPARE(qsizetype(intervals.size()) * 2, expected.size());
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            QCOMPARE(intervals[i].firstRecord, std::int64_t(expected[qsizetype(2 * i)]));
            QCOMPARE(intervals[i].lastRecord, std::int64_t(expected[qsizetype(2 * i + 1)]));
            QCOMPARE(intervals[i].firstSeconds, times[expected[qsizetype(2 * i)]]);
            QCOMPARE(intervals[i].lastSeconds, times[expected[qsizetype(2 * i + 1)]]);
            // The peak is the largest share within; shares grow with the record here.
            QCOMPARE(intervals[i].peak, 0.01 * (expected[qsizetype(2 * i + 1)] + 1));
        }
    }

    // The merger hands back each interval once a later hit closes it.
    void mergerClosesAsItGoes()
    {
        activity::HitMerger merger;
        QVERIFY(!merger.Add({0, 0, 0.1}));
        QVERIFY(!merger.Add({1, 1, 0.3}));
        // 10 is 9 seconds after the last hit, so this one closes the interval of records 0 and 1
        // and opens the next. The two calls before it had nothing to hand back.
        const std::optional<Interval> closed = merger.Add({2, 10, 0.2});
        QVERIFY(closed);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(*closed, (Interval{0, 1, 0, 1, 0.3}));
        QCOMPARE(*merger.Open(), (Interval{2, 2, 10, 10, 0.2}));
        // Counts the interval still open as well as the closed one, so a caller need not add a
        // final hit to get the last interval.
        QCOMPARE(merger.All().size(), std::size_t{2});
    }
};

QTEST_GUILESS_MAIN(ActivitySearchTest)
#include "activity_search_test.moc"
