// Which records a stretch holds, chosen by each record's own stamp: jumped,
// sunk and missing stamps inside the stretch and at its ends, a clock set
// back, and the count taken a slice of the index at a time.
#include "archive/PairArchive.h"
#include "core/TimeText.h"
#include "export/ExportSpan.h"
#include "testing/CoreTestSupport.h"

#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

std::optional<std::int64_t> KeyOfSeconds(double seconds)
{
    if (std::isnan(seconds))
        return std::nullopt;
    return static_cast<std::int64_t>(seconds * 1000.0);
}

std::optional<std::int64_t> Bound(std::optional<double> seconds)
{
    return seconds ? KeyOfSeconds(*seconds) : std::nullopt;
}

} // namespace

class ExportSpanTest : public QObject {
    Q_OBJECT

private slots:
    void chosenByOwnStamp_data();
    void chosenByOwnStamp();
    void countedInSlices();
};

void ExportSpanTest::chosenByOwnStamp_data()
{
    // Stamps in seconds, one per record in index order; From and To in
    // seconds (To covers its whole second); the records of the stretch.
    QTest::addColumn<QList<double>>("stamps");
    QTest::addColumn<std::optional<double>>("from");
    QTest::addColumn<std::optional<double>>("to");
    QTest::addColumn<QList<qint64>>("records");
    using Stamps = QList<double>;
    using Records = QList<qint64>;
    const std::optional<double> open;
    const Stamps ordered{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto with = [&](int record, double stamp) {
        Stamps stamps = ordered;
        stamps[record] = stamp;
        return stamps;
    };
    QTest::newRow("in order") << ordered << std::optional(2.0) << std::optional(5.0) << Records{2, 3, 4, 5};
    QTest::newRow("To covers its second") << Stamps{0, 1, 2, 2.5, 3, 3.999, 4} << std::optional(1.0)
                                          << std::optional(3.0) << Records{1, 2, 3, 4, 5};
    QTest::newRow("whole archive") << with(4, kNoTime) << open << open
                                   << Records{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A misplaced stamp between two records of the stretch belongs to it.
    QTest::newRow("jumped inside") << with(5, 50000) << std::optional(2.0) << std::optional(7.0)
                                   << Records{2, 3, 4, 5, 6, 7};
    QTest::newRow("sunk inside") << with(5, -50000) << std::optional(2.0) << std::optional(7.0)
                                 << Records{2, 3, 4, 5, 6, 7};
    QTest::newRow("not a time inside")
        << with(5, kNoTime) << std::optional(2.0) << std::optional(7.0) << Records{2, 3, 4, 5, 6, 7};
    // At an end nothing places it inside: its own stamp says it is not.
    QTest::newRow("jumped at the start")
        << with(2, 50000) << std::optional(2.0) << std::optional(7.0) << Records{3, 4, 5, 6, 7};
    QTest::newRow("sunk at the start")
        << with(2, -50000) << std::optional(2.0) << std::optional(7.0) << Records{3, 4, 5, 6, 7};
    QTest::newRow("jumped at the end")
        << with(7, 50000) << std::optional(2.0) << std::optional(7.0) << Records{2, 3, 4, 5, 6};
    QTest::newRow("sunk at the end") << with(7, -50000) << std::optional(2.0) << std::optional(7.0)
                                     << Records{2, 3, 4, 5, 6};
    QTest::newRow("jumped into the stretch from outside")
        << with(8, 4.5) << std::optional(2.0) << std::optional(5.0) << Records{2, 3, 4, 5, 8};
    // The first and last records of the archive: an open end counts as inside.
    QTest::newRow("jumped first record, no From")
        << with(0, 50000) << open << std::optional(3.0) << Records{0, 1, 2, 3};
    QTest::newRow("sunk last record, no To")
        << with(9, -50000) << std::optional(6.0) << open << Records{6, 7, 8, 9};
    QTest::newRow("sunk first record, From given")
        << with(0, -50000) << std::optional(0.0) << std::optional(3.0) << Records{1, 2, 3};
    // A clock set back: the same times recorded twice, both kept, and the
    // hours between them (in their place, outside the times) are not.
    QTest::newRow("clock set back") << Stamps{0, 1, 2, 3, 4, 100, 101, 102, 103, 104, 2, 3, 4, 5, 6}
                                    << std::optional(2.0) << std::optional(4.0)
                                    << Records{2, 3, 4, 10, 11, 12};
    QTest::newRow("loose run after a record outside")
        << Stamps{0, 1, kNoTime, 50000, 4, 5} << std::optional(3.0) << std::optional(5.0) << Records{4, 5};
    QTest::newRow("none inside") << ordered << std::optional(20.0) << std::optional(30.0) << Records{};
}

void ExportSpanTest::chosenByOwnStamp()
{
    QFETCH(QList<double>, stamps);
    QFETCH(std::optional<double>, from);
    QFETCH(std::optional<double>, to);
    QFETCH(QList<qint64>, records);

    StretchSelector selector(TimesOf(Bound(from), Bound(to)));
    for (qsizetype i = 0; i < stamps.size(); ++i)
        selector.Add(i, KeyOfSeconds(stamps[i]),
                     i + 1 < stamps.size() ? KeyOfSeconds(stamps[i + 1]) : std::nullopt);
    selector.Finish();
    QList<qint64> chosen;
    for (const RecordSpan &run : selector.Runs()) {
        QVERIFY2(run.size() > 0, "an empty run");
        for (std::int64_t r = run.first; r < run.end; ++r)
            chosen << r;
    }
    QCOMPARE(chosen, records);
    QCOMPARE(selector.Counted(), records.size());
    QCOMPARE(selector.Waiting(), 0);
}

void ExportSpanTest::countedInSlices()
{
    // Inputs 1, 2, 3, 1, 2, 3, …, one second apart from 14:07:09; record 6
    // (input 1) jumped ahead, so an ordered search would stop before it.
    samplegen::ArchiveOptions options;
    options.frames = 12;
    options.width = 16;
    options.height = 16;
    options.inputs = 3;
    testsupport::TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    samplegen::IndexEdits edits;
    edits.stamps.push_back({6, 50000.0});
    QVERIFY(archive.rewriteIndex(samplegen::EditedRecords(archive.records(), edits)));
    const archive::ArchiveFile index =
        archive::OpenArchiveFile(QFile::encodeName(archive.indPath()).toStdString());
    const archive::ArchiveFile noData;
    const archive::PairArchive pair(noData, index);
    // From record 1's stamp to record 10's: input 1 has records 3, 6 and 9 there.
    const std::optional<std::int64_t> from = FrameTimeKey(archive.records().at(1).frameTime);
    const std::optional<std::int64_t> to = FrameTimeKey(archive.records().at(10).frameTime);
    QVERIFY(from && to);
    StretchScan scan(pair, 12, TimesOf(from, to), 1);
    std::int64_t steps = 0;
    std::int64_t bound = scan.UpperBound();
    QCOMPARE(bound, 12);
    while (!scan.Step(2)) {
        ++steps;
        QVERIFY(scan.UpperBound() <= bound); // the count shown only ever narrows
        QVERIFY(scan.Counted() <= 3);
        bound = scan.UpperBound();
    }
    QVERIFY(steps >= 4);
    QCOMPARE(scan.Counted(), 3);
    QCOMPARE(scan.UpperBound(), 3);
    QCOMPARE(scan.Runs().size(), std::size_t{1});
    QCOMPARE(scan.Runs().front().first, 3);
    QCOMPARE(scan.Runs().front().end, 10);
}

DATVIEW_GUILESS_TEST_MAIN(ExportSpanTest)
#include "export_span_test.moc"
