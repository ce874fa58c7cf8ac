// The time strip through the real window, as a reviewer reads it: white only
// where an input really stopped recording (with how long in the tooltip), the
// filtered input's lane label in blue, an index that grows while the strip is
// built and after it, and the last complete strip drawn while it is counted again.
#include "core/TimeText.h"
#include "core/TimelineSummary.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

#include <cmath>
#include <functional>
#include <vector>

using testsupport::Find;
using testsupport::TempArchive;
using Records = std::vector<samplegen::ArchiveRecord>;

namespace {

constexpr double kDay = 38051; // 2004-03-05
constexpr double kMsPerDay = 86'400'000.0;

double At(double ms)
{
    return kDay + (12 * 3600'000.0 + ms) / kMsPerDay;
}

std::int64_t KeyAt(double ms)
{
    return *FrameTimeKey(At(ms));
}

// Records over the frames of a small sample archive, the i-th of input input(i) at ms(i).
Records Make(const Records &frames, int count, const std::function<double(int)> &ms,
             const std::function<int(int)> &input)
{
    Records records;
    for (int i = 0; i < count; ++i) {
        samplegen::ArchiveRecord record = frames[std::size_t(i) % frames.size()];
        record.frameTime = At(ms(i));
        record.inputNo = input(i);
        records.push_back(record);
    }
    return records;
}

struct Window {
    TViewer_Form form;
    TimeLine *strip = nullptr;
    QAction *item = nullptr;

    Window()
    {
        form.resize(900, 600);
        form.show();
        strip = Find<TimeLine>(form, QStringLiteral("TimeLine"));
        item = Find<QAction>(form, QStringLiteral("TimelineItem"));
    }
    bool Open(const TempArchive &archive)
    {
        return testsupport::OpenArchive(form, archive.datPath(), archive.indPath()).isEmpty();
    }
    bool ShowStrip()
    {
        if (!strip || !item)
            return false;
        item->setChecked(true);
        testsupport::Settle();
        return QTest::qWaitFor([&] { return !strip->Building(); }, 60000);
    }
    QRgb Pixel(const QImage &image, int x, int lane) const
    {
        return image.pixel(x, strip->LaneTop(lane) + TimeLine::kLaneHeight / 2 - 1);
    }
    // Columns of a lane from x0 to x1 (widget x) that are white; the current
    // record's blue line counts as white when orLine.
    int WhiteColumns(int lane, int x0, int x1, bool orLine = false) const
    {
        const QImage image = testsupport::Grab(*strip);
        int white = 0;
        for (int x = x0; x <= x1; ++x) {
            const QRgb pixel = Pixel(image, x, lane);
            white += pixel == TimeLine::kGap.rgb() || (orLine && pixel == TimeLine::kCurrent.rgb()) ? 1 : 0;
        }
        return white;
    }
    QString Tooltip(int x, int lane) const
    {
        const QPoint at(x, strip->LaneTop(lane) + 3);
        QHelpEvent event(QEvent::ToolTip, at, strip->mapToGlobal(at));
        QApplication::sendEvent(strip, &event);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    }
};

void AppendRecords(const QString &path, const Records &records)
{
    QByteArray bytes;
    for (const samplegen::ArchiveRecord &record : records) {
        const auto image = samplegen::EncodeIndexRecord(record);
        bytes.append(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TimelineGapsTest : public QObject {
    Q_OBJECT

private slots:
    void gaps_data();
    void gaps();
    void filteredLaneLabelIsBlue();
    void growingIndexCompletes();
    void lastCompleteStripStaysDrawn();
};

using MsOf = std::function<double(int)>;
using InputOf = std::function<int(int)>;
Q_DECLARE_METATYPE(MsOf)
Q_DECLARE_METATYPE(InputOf)

void TimelineGapsTest::gaps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<MsOf>("ms");
    QTest::addColumn<InputOf>("input");
    QTest::addColumn<int>("lane");
    QTest::addColumn<double>("from");     // ms: the stretch of the lane that must be white ...
    QTest::addColumn<double>("to");       // ... (from > to: none anywhere on the axis)
    QTest::addColumn<QString>("tooltip"); // of the stretch's middle

    const InputOf two = [](int i) { return 1 + i % 2; };
    // Two inputs, each at 25 frames a second, for 5 s: nothing white at any zoom of the whole view.
    QTest::newRow("25 frames a second")
        << 250 << MsOf([](int i) { return i * 20.0; }) << two << 0 << 1.0 << 0.0 << QString();
    QTest::newRow("25 frames a second, input 2")
        << 250 << MsOf([](int i) { return i * 20.0; }) << two << 1 << 1.0 << 0.0 << QString();
    // One input a second, paused for 10 min 3 s after 20 s.
    QTest::newRow("ten-minute pause")
        << 40 << MsOf([](int i) { return i * 1000.0 + (i >= 20 ? 602'000 : 0); })
        << InputOf([](int) { return 1; }) << 0 << 19'000.0 << 622'000.0
        << QStringLiteral("нет записи 10 мин 3 с");
    // Inputs 1 and 2 in turn each second; input 2 offline from 10 s to 30 s (its slots taken by input 1).
    QTest::newRow("input offline") << 60 << MsOf([](int i) { return i * 1000.0; })
                                   << InputOf([](int i) { return i % 2 && (i < 10 || i > 30) ? 2 : 1; }) << 1
                                   << 9'000.0 << 31'000.0 << QStringLiteral("нет записи 22 с");
    // Input 2 starts recording at 20 s.
    QTest::newRow("late start") << 60 << MsOf([](int i) { return i * 1000.0; })
                                << InputOf([](int i) { return i % 2 && i > 20 ? 2 : 1; }) << 1 << -1.0
                                << 21'000.0 << QStringLiteral("нет записи 21 с");
}

void TimelineGapsTest::gaps()
{
    QFETCH(int, count);
    QFETCH(MsOf, ms);
    QFETCH(InputOf, input);
    QFETCH(int, lane);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, tooltip);

    TempArchive archive(testsupport::SmallArchive(4));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const Records records = Make(archive.records(), count, ms, input);
    QVERIFY(archive.rewriteIndex(records));
    Window window;
    QVERIFY(window.Open(archive));
    QVERIFY(window.ShowStrip());
    // The lane's own first and last record bound what may be white at all.
    double first = -1, last = -1;
    for (int i = 0; i < count; ++i) {
        if (input(i) == lane + 1) {
            first = first < 0 ? ms(i) : first;
            last = ms(i);
        }
    }
    const int x0 = window.strip->XOfKey(KeyAt(first));
    const int x1 = window.strip->XOfKey(KeyAt(last));
    QVERIFY(x0 >= TimeLine::kLabelWidth && x1 > x0);
    if (from > to) {
        QCOMPARE(window.WhiteColumns(lane, x0, x1), 0);
        return;
    }
    const int g0 = from < 0 ? TimeLine::kLabelWidth - 1 : window.strip->XOfKey(KeyAt(from));
    const int g1 = window.strip->XOfKey(KeyAt(to));
    QVERIFY(g1 - g0 > 4);
    // White between the two records' columns, green from the lane's first record to its last elsewhere.
    QCOMPARE(window.WhiteColumns(lane, g0 + 1, g1 - 1, true), g1 - g0 - 1);
    if (g0 > x0)
        QCOMPARE(window.WhiteColumns(lane, x0, g0), 0);
    if (g1 < x1)
        QCOMPARE(window.WhiteColumns(lane, g1, x1), 0);
    const QString text = window.Tooltip((g0 + g1) / 2, lane);
    QVERIFY2(text.endsWith(QStringLiteral("\nЗаписей: 0\n") + tooltip), qPrintable(text));
    // A green column says nothing of a gap.
    QVERIFY2(!window.Tooltip(x1 - 1, lane).contains(QStringLiteral("нет записи")),
             qPrintable(window.Tooltip(x1 - 1, lane)));
}

void TimelineGapsTest::filteredLaneLabelIsBlue()
{
    TempArchive archive(testsupport::SmallArchive(4));
    QVERIFY(archive.ok());
    QVERIFY(archive.rewriteIndex(Make(
        archive.records(), 40, [](int i) { return i * 1000.0; }, [](int i) { return 1 + i % 2; })));
    Window window;
    QVERIFY(window.Open(archive));
    QVERIFY(window.ShowStrip());
    const auto bluish = [&](int lane) {
        const QImage labels =
            testsupport::Grab(*window.strip)
                .copy(0, window.strip->LaneTop(lane), TimeLine::kLabelWidth, TimeLine::kLaneHeight);
        int count = 0;
        for (int y = 0; y < labels.height(); ++y) {
            for (int x = 0; x < labels.width(); ++x) {
                const QColor c(labels.pixel(x, y));
                count += c.blue() > c.red() + 60 && c.blue() > c.green() + 30 ? 1 : 0;
            }
        }
        return count;
    };
    QCOMPARE(bluish(1), 0);
    Find<QCheckBox>(window.form, QStringLiteral("FiltrCB"))->setChecked(true);
    Find<QLineEdit>(window.form, QStringLiteral("InputEd"))->setText(QStringLiteral("2"));
    testsupport::Settle();
    QVERIFY(bluish(1) > 0);
    QCOMPARE(bluish(0), 0);
    QCOMPARE(window.strip->LaneTop(1) - window.strip->LaneTop(0), TimeLine::kLaneHeight);
}

void TimelineGapsTest::growingIndexCompletes()
{
    // 600,000 records of 4 inputs, one every 10 ms: more than one slice of the strip.
    constexpr int kRecords = 600'000;
    TempArchive archive(testsupport::SmallArchive(4));
    QVERIFY(archive.ok());
    const Records frames = archive.records();
    Records records = Make(
        frames, kRecords, [](int i) { return i * 10.0; }, [](int i) { return 1 + i % 4; });
    QVERIFY(archive.rewriteIndex(records));
    Window window;
    QVERIFY(window.Open(archive));
    const auto append = [&](int n) {
        const int start = int(records.size());
        const Records more = Make(
            frames, start + n, [](int i) { return i * 10.0; }, [](int i) { return 1 + i % 4; });
        const Records tail(more.begin() + start, more.end());
        AppendRecords(archive.indPath(), tail);
        records.insert(records.end(), tail.begin(), tail.end());
        // Showing a record is when the window looks at the files.
        QVERIFY(testsupport::Click(window.form, QStringLiteral("R1But")));
    };

    window.item->setChecked(true);
    QVERIFY(window.strip->Building());
    for (int step = 0; step < 5 && window.strip->Building(); ++step) {
        append(40);
        QCoreApplication::processEvents(); // one slice
    }
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 60000));
    // After it is built: each growth is added at once, no recount of what was there.
    for (int step = 0; step < 10; ++step) {
        append(40);
        QVERIFY2(!window.strip->Building(), qPrintable(QString::number(step)));
    }
    testsupport::Settle();
    const timeline::TimelineSummary &summary = window.strip->Summary();
    QCOMPARE(summary.Records(), qint64(records.size()));
    // Every record in its column, placed here from its own stamp.
    const int columns = summary.Columns();
    std::vector<std::uint32_t> expected(std::size_t(4 * columns), 0);
    for (const samplegen::ArchiveRecord &record : records) {
        const double key = double(*FrameTimeKey(record.frameTime));
        const int column = timeline::ColumnOf(key, summary.ViewStart(), summary.ViewSpan(), columns);
        QVERIFY(column >= 0);
        ++expected[std::size_t((record.inputNo - 1) * columns + column)];
    }
    for (int lane = 0; lane < 4; ++lane)
        for (int column = 0; column < columns; ++column)
            QCOMPARE(summary.Count(lane, column), expected[std::size_t(lane * columns + column)]);
    // Drawn: no white between the first and the last record.
    const int x1 = window.strip->XOfKey(summary.Axis().last);
    for (int lane = 0; lane < 4; ++lane)
        QCOMPARE(window.WhiteColumns(lane, TimeLine::kLabelWidth, x1), 0);
}

void TimelineGapsTest::lastCompleteStripStaysDrawn()
{
    // 40 sound records of inputs 1 and 2, then 3,000,000 zero records: a recount takes many slices.
    TempArchive archive(testsupport::SmallArchive(4));
    QVERIFY(archive.ok());
    QVERIFY(archive.rewriteIndex(Make(
        archive.records(), 40, [](int i) { return i * 1000.0; }, [](int i) { return 1 + i % 2; })));
    QVERIFY(QFile::resize(archive.indPath(), 3'000'000LL * 51));
    Window window;
    QVERIFY(window.Open(archive));
    QVERIFY(window.ShowStrip());
    const int x = window.strip->XOfKey(KeyAt(10'000));
    QCOMPARE(QColor(window.Pixel(testsupport::Grab(*window.strip), x, 0)), TimeLine::kRecorded);
    // Narrower: the whole view is counted again over fewer columns.
    window.form.resize(700, 600);
    QCoreApplication::processEvents();
    QVERIFY(window.strip->Building());
    const QImage during = testsupport::Grab(*window.strip);
    int green = 0;
    for (int column = TimeLine::kLabelWidth; column < during.width(); ++column)
        green += window.Pixel(during, column, 0) == TimeLine::kRecorded.rgb() ? 1 : 0;
    QVERIFY2(green > 100, qPrintable(QString::number(green)));
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 60000));
    QCOMPARE(window.strip->Summary().Columns(), window.strip->PlotWidth());
}

DATVIEW_VIEWER_TEST_MAIN(TimelineGapsTest)
#include "timeline_gaps_test.moc"
