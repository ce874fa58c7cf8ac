// The time strip through the real window: the menu item, the strip shown and
// hidden (the window unchanged when hidden), the colours of gaps, damaged
// records and misplaced stamps read from the strip's own grab, clicks going to
// a time (with the filter, not while playing), zoom and pan, the blue line,
// and an index that grows or shrinks while the strip is shown.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/widgets/TimeLine.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using testsupport::Find;
using testsupport::TempArchive;
using Change = std::function<void(std::vector<samplegen::ArchiveRecord> &)>;
using Damage = std::map<int, samplegen::FrameDamage>;
// The test tables carry these types in QVariant columns, which needs them declared as metatypes at
// global scope. The aliases matter as well: the comma in std::map<int, FrameDamage> would split
// the macro's argument in two.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Damage)

namespace {

// Stamps count days, with the time of day as the fraction.
constexpr double kDay = 38051; // 2004-03-05
// With inputs 1 and 2 in turn, record i stands at second i: input 1 has the even seconds 0 to 38,
// input 2 the odd ones 1 to 39. Many expected values below rest on this parity.
constexpr int kRecords = 40;

// Seconds after noon of kDay as a day number: SecondStamp(60) is 38051 + 43260 / 86400, about
// 38051.5007.
double SecondStamp(double seconds)
{
    return kDay + (12 * 3600.0 + seconds) / 86400.0;
}

// kRecords sound 64x48 frames one second apart, inputs 1 and 2 in turn,
// changed by `change` before the index is written.
struct StripArchive {
    TempArchive archive;
    // The records as written to the index, after `change`. Tests read them for expected lanes or
    // extend them to write a longer index. Empty when the archive could not be made.
    std::vector<samplegen::ArchiveRecord> records;

    // `damage` goes into the archive as it is generated, `change` edits only the index records
    // afterwards. Because `change` runs after the loop, it can override the stamps and inputs set
    // there. A failed archive ends the constructor early, so each test checks archive.ok() before
    // going on.
    explicit StripArchive(const std::function<void(std::vector<samplegen::ArchiveRecord> &)> &change = {},
                          const std::map<int, samplegen::FrameDamage> &damage = {})
        : archive(Options(damage))
    {
        if (!archive.ok())
            return;
        records = archive.records();
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].frameTime = SecondStamp(double(i));
            records[i].inputNo = 1 + int(i % 2);
        }
        if (change)
            change(records);
        archive.rewriteIndex(records);
    }
    // Static because the initializer list calls it before any member has been constructed.
    static samplegen::ArchiveOptions Options(const std::map<int, samplegen::FrameDamage> &damage)
    {
        samplegen::ArchiveOptions options = testsupport::SmallArchive(kRecords);
        options.damage = damage;
        return options;
    }
};

// The viewer form with its strip and menu item looked up by object name. The two pointers are
// valid only as long as `form` lives, and the tests reach the strip through them.
struct Window {
    TViewer_Form form;
    TimeLine *strip = nullptr;
    QAction *item = nullptr;

    Window()
    {
        form.show();
        strip = Find<TimeLine>(form, QStringLiteral("TimeLine"));
        item = Find<QAction>(form, QStringLiteral("TimelineItem"));
    }
    // Gives back the text of the problem, empty when the archive opened, so callers test
    // isEmpty().
    QString Open(const TempArchive &archive)
    {
        return testsupport::OpenArchive(form, archive.datPath(), archive.indPath());
    }
    // Shows the strip and lets it finish its summary.
    bool ShowStrip()
    {
        if (!strip || !item)
            return false;
        // Checking the item is what shows the strip; an item already checked emits nothing. The
        // summary is counted in slices from the event loop, so the wait below must process events.
        // False means the count was still going on after 20 s.
        item->setChecked(true);
        testsupport::Settle();
        return QTest::qWaitFor([&] { return !strip->Building(); }, 20000);
    }
    // The whole view's column of a stamp, computed here from the first and last good stamps.
    int XOf(double stamp, double first, double last) const
    {
        // Independent of the strip's own XOfKey, so that both can't be wrong in the same way. It
        // holds only while the view runs exactly from `first` to `last`: not when zoomed, and not
        // for a grown index, which leaves room at the right.
        const double width = strip->PlotWidth();
        // A double near 38051 resolves about 0.0006 ms, so rounding to whole milliseconds removes
        // the noise of the day fraction before columns are worked out.
        const double t = std::round((stamp - kDay) * 86400000.0);
        const double a = std::round((first - kDay) * 86400000.0);
        const double b = std::round((last - kDay) * 86400000.0);
        // With a plot 800 wide and an axis of 39 s, the stamp at 17 s gives 17000 / 39000 * 800 =
        // 348.7, column 348. The last stamp would give 800, one past the end, so it is put into
        // column 799.
        const int column = t >= b ? int(width) - 1 : int(std::floor((t - a) / (b - a) * width));
        return TimeLine::kLabelWidth + column;
    }
    // `lane` is the summary's lane number, not the row on screen; LaneTop turns it into a
    // position. The strip is grabbed anew on each call, so the pixel shows its present state.
    QRgb PixelAt(int x, int lane) const
    {
        const QImage image = testsupport::Grab(*strip);
        return image.pixel(x, strip->LaneTop(lane) + TimeLine::kLaneHeight / 2 - 1);
    }
};

// Colours are compared as "#rrggbb" text, which drops alpha and makes a failed comparison
// readable.
QString Hex(QRgb pixel)
{
    return QColor(pixel).name();
}

// One wheel notch is a delta of 120, and the tests use positive values to zoom in. sendEvent
// returns after the strip has handled the event, but the recount it starts may go on, so callers
// wait for Building() to end.
void Wheel(QWidget &widget, QPointF at, int delta)
{
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot named x_data fills the table
// whose rows x is run with. Each test makes its own archive and window, so they don't depend on
// each other's order.
class TimelineTest : public QObject {
    Q_OBJECT

private slots:
    void menuItem();
    void hiddenStripLeavesTheWindowAsItWas();
    void colours_data();
    void colours();
    void frameThatFailedToShowTurnsRed();
    void firstFrameThatFailedAtOpeningTurnsRed();
    void buildsInSlicesWhileTheWindowAnswers();
    void click_data();
    void click();
    void clickIgnoredWhilePlaying();
    void zoomAndPanKeepTheTimeUnderTheCursor();
    void currentLineAndFilterLane();
    void indexGrowsWhileShown();
    void indexShrinksWhileShown();
    void badInput_data();
    void badInput();
    void tooltip();
    void lanesOfSeveralSystems_data();
    void lanesOfSeveralSystems();
    void filterAndMarksCoverTheInputInEverySystem();
};

void TimelineTest::menuItem()
{
    Window window;
    QVERIFY(window.strip && window.item);
    auto *bar = Find<QMenuBar>(window.form, QStringLiteral("MainMenu1"));
    auto *go = Find<QMenu>(window.form, QStringLiteral("GoMenu"));
    auto *view = Find<QMenu>(window.form, QStringLiteral("ViewMenu"));
    QVERIFY(bar && go && view);
    const QList<QAction *> menus = bar->actions();
    // The view menu must stand directly to the right of the go menu.
    QCOMPARE(menus.indexOf(view->menuAction()), menus.indexOf(go->menuAction()) + 1);
    QCOMPARE(view->title(), QStringLiteral("Вид"));
    QCOMPARE(window.item->text(), QStringLiteral("Шкала времени"));
    QVERIFY(window.item->isCheckable());
    QVERIFY(!window.item->isChecked());
    QCOMPARE(window.item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    QVERIFY(window.item->isEnabled());
    QVERIFY(!window.strip->isVisible());

    // Enabled with no archive, with one, and while playing.
    QVERIFY(window.ShowStrip());
    // No archive is open yet: the strip must still show, and its count must end by itself with
    // nothing to read.
    QVERIFY(window.strip->isVisible());
    StripArchive archive;
    QVERIFY2(archive.archive.ok(), qPrintable(archive.archive.error()));
    const QString problem = window.Open(archive.archive);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Playback is started only to check that the menu item stays enabled during it, and is stopped
    // again before the strip is hidden.
    QVERIFY(testsupport::Click(window.form, QStringLiteral("RRevBut")));
    QVERIFY(testsupport::Playing(window.form));
    QVERIFY(window.item->isEnabled());
    QVERIFY(testsupport::Click(window.form, QStringLiteral("StopBut")));
    window.item->setChecked(false);
    QVERIFY(!window.strip->isVisible());
}

void TimelineTest::hiddenStripLeavesTheWindowAsItWas()
{
    // Two copies: an open archive is locked against every other opener.
    StripArchive archive;
    StripArchive copy;
    QVERIFY2(archive.archive.ok() && copy.archive.ok(), qPrintable(archive.archive.error()));
    // This window's strip is not shown at any time. It is the reference picture for the window
    // whose strip is shown and hidden again.
    Window never;
    Window shown;
    QVERIFY(never.Open(copy.archive).isEmpty());
    QVERIFY(shown.Open(archive.archive).isEmpty());

    auto *panel = Find<QFrame>(shown.form, QStringLiteral("Image_Panel"));
    auto *controls = Find<QFrame>(shown.form, QStringLiteral("ControlPanel"));
    QVERIFY(panel && controls);
    // A copy taken before the strip appears; it serves both the height check below and the check
    // that hiding restores the layout.
    const QRect panelBefore = panel->geometry();
    QVERIFY(shown.ShowStrip());
    // Between the picture and the controls, across the whole width; the picture gives up the height.
    const QRect strip = shown.strip->geometry();
    // QRect::bottom() is the last row inside the rectangle, so the neighbour starts one below it.
    QCOMPARE(strip.top(), panel->geometry().bottom() + 1);
    QCOMPARE(controls->geometry().top(), strip.bottom() + 1);
    QCOMPARE(strip.width(), shown.form.centralWidget()->width());
    // Two lanes, because the fixture records inputs 1 and 2 of one system.
    QCOMPARE(strip.height(), TimeLine::kRulerHeight + 2 * TimeLine::kLaneHeight);
    QCOMPARE(panel->geometry().height(), panelBefore.height() - strip.height());

    shown.item->setChecked(false);
    // The layout is redone through posted events, so geometry read before they are processed could
    // still be the old one.
    testsupport::Settle();
    QCOMPARE(panel->geometry(), panelBefore);
    const QImage expected = testsupport::Grab(*never.form.centralWidget());
    const QImage actual = testsupport::Grab(*shown.form.centralWidget());
    // Sizes are compared first, so a layout difference is reported as such and not just as unequal
    // pictures.
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
}

void TimelineTest::colours_data()
{
    using Records = std::vector<samplegen::ArchiveRecord>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<double>("at"); // seconds after the first record
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("colour");

    // An empty function tests false, and StripArchive then leaves the records as numbered.
    const auto none = std::function<void(Records &)>();
    // Input 2's neighbours of the gap are record 9 and record 31, since record 30 belongs to input
    // 1 anyway. The white stretch is therefore 22 s long, and 20 s lies in its middle. Input 1
    // records every second meanwhile.
    const auto gap = std::function<void(Records &)>([](Records &records) {
        for (int i = 10; i < 30; ++i)
            records[std::size_t(i)].inputNo = 1; // input 2 stops from 10 s to 30 s
    });
    const std::map<int, samplegen::FrameDamage> sound;
    QTest::newRow("gap in input 2") << gap << sound << 20.0 << 2 << QStringLiteral("#ffffff");
    QTest::newRow("no gap in input 1") << gap << sound << 20.0 << 1 << QStringLiteral("#2e7d32");
    QTest::newRow("input 2 before its gap") << gap << sound << 9.0 << 2 << QStringLiteral("#2e7d32");
    // Each input records every 2 s: the second between two of its records is recording, not a gap.
    QTest::newRow("the other input's second") << none << sound << 21.0 << 1 << QStringLiteral("#2e7d32");

    using samplegen::FrameDamage;
    // The damaged record's index decides the lane to look at: 12 is even, so input 1; 13 and 39
    // below are odd, so input 2.
    QTest::newRow("negative size") << none << std::map<int, FrameDamage>{{12, FrameDamage::NegativeSize}}
                                   << 12.0 << 1 << QStringLiteral("#d32f2f");
    QTest::newRow("zero size") << none << std::map<int, FrameDamage>{{13, FrameDamage::ZeroSize}} << 13.0 << 2
                               << QStringLiteral("#d32f2f");
    QTest::newRow("past the data file's end")
        << none << std::map<int, FrameDamage>{{39, FrameDamage::PastEnd}} << 39.0 << 2
        << QStringLiteral("#d32f2f");
    QTest::newRow("negative offset") << std::function<void(Records &)>([](Records &records) {
        records[20].datOffset = -1;
    }) << sound << 20.0 << 1 << QStringLiteral("#d32f2f");
    // The count does not find out that a frame can't be decoded; the column changes only once the
    // frame has been tried, as frameThatFailedToShowTurnsRed checks.
    QTest::newRow("undecodable frame not yet shown: green")
        << none << std::map<int, FrameDamage>{{14, FrameDamage::NotJpeg}} << 14.0 << 1
        << QStringLiteral("#2e7d32");
    // Record 6 (input 1) stamped at 25.5 s: later than the next record's stamp.
    QTest::newRow("misplaced stamp, at its own time")
        << std::function<void(Records &)>([](Records &records) { records[6].frameTime = SecondStamp(25.5); })
        << sound << 25.5 << 1 << QStringLiteral("#f57c00");
    // Without record 6, input 1 has records at 4 s and 8 s around this column. Four seconds
    // between records still count as recording, unlike the 22 s above.
    QTest::newRow("misplaced stamp's own second: recording between 4 s and 8 s")
        << std::function<void(Records &)>([](Records &records) { records[6].frameTime = SecondStamp(25.5); })
        << sound << 6.0 << 1 << QStringLiteral("#2e7d32");
}

// Each row makes its archive, shows the strip and reads one pixel. No row looks at 0 s, where the
// current record's blue line would hide the colour, and none moves the first or last stamp, which
// XOf relies on.
void TimelineTest::colours()
{
    QFETCH(Change, change);
    QFETCH(Damage, damage);
    QFETCH(double, at);
    QFETCH(int, input);
    QFETCH(QString, colour);

    StripArchive archive(change, damage);
    QVERIFY2(archive.archive.ok(), qPrintable(archive.archive.error()));
    Window window;
    QVERIFY2(window.Open(archive.archive).isEmpty(), "the archive did not open");
    QVERIFY(window.ShowStrip());
    const int x = window.XOf(SecondStamp(at), SecondStamp(0), SecondStamp(kRecords - 1));
    QCOMPARE(Hex(window.PixelAt(x, input - 1)), colour);
}

void TimelineTest::frameThatFailedToShowTurnsRed()
{
    // Record 3 is input 2's, hence lane 1 in the pixel checks.
    StripArchive archive({}, {{3, samplegen::FrameDamage::NotJpeg}});
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    const int x = window.XOf(SecondStamp(3), SecondStamp(0), SecondStamp(kRecords - 1));
    // Green before the frame has been tried, so the later red can only come from stepping over it.
    QCOMPARE(Hex(window.PixelAt(x, 1)), QStringLiteral("#2e7d32"));
    for (int i = 0; i < 4; ++i)
        QVERIFY(testsupport::Click(window.form, QStringLiteral("R1But"))); // errors dropped while stepping
    // Record 4 must be reached: the step over the bad frame goes on, and the blue line leaves
    // column 3, where it would cover the red.
    QCOMPARE(window.form.State().CurrentIndex, 4);
    testsupport::Settle();
    QCOMPARE(Hex(window.PixelAt(x, 1)), QStringLiteral("#d32f2f"));
}

void TimelineTest::firstFrameThatFailedAtOpeningTurnsRed()
{
    StripArchive archive({}, {{0, samplegen::FrameDamage::NotJpeg}});
    QVERIFY(archive.archive.ok());
    Window window;
    testsupport::ModalAnswers answers;
    // The answers are queued before the menu item is triggered, because modal dialogs keep Trigger
    // from returning until they are closed. Expected in order: the data file, the index file, one
    // message box.
    answers.acceptFile(archive.archive.datPath()).acceptFile(archive.archive.indPath()).closeBox();
    QVERIFY(testsupport::Trigger(window.form, QStringLiteral("DatFileSelect")));
    QVERIFY2(answers.finished(), qPrintable(answers.problems()));
    // Exactly one box: the bad first frame is reported once at opening.
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY(window.ShowStrip());
    // The blue line of the current record covers the column, which the summary marks damaged.
    QVERIFY(window.strip->Summary().Flags(0, 0) & timeline::kHasDamaged);
    // The mark belongs to the damaged record's lane only; input 2's lane at the same column stays
    // without it.
    QVERIFY(!(window.strip->Summary().Flags(1, 0) & timeline::kHasDamaged));
    const int x = window.XOf(SecondStamp(0), SecondStamp(0), SecondStamp(kRecords - 1));
    QCOMPARE(Hex(window.PixelAt(x, 0)), QStringLiteral("#1565c0"));
}

void TimelineTest::buildsInSlicesWhileTheWindowAnswers()
{
    // A sound first record, then 3,000,000 all-zero records: far more than one slice reads.
    StripArchive archive;
    QVERIFY(archive.archive.ok());
    // Growing a file with QFile::resize fills it with zeros, and an index record takes 51 bytes,
    // so this makes 153,000,000 bytes. The records written before stay at the front. It is done
    // before opening, since an open archive is locked.
    QVERIFY(QFile::resize(archive.archive.indPath(), 3'000'000LL * 51));
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    window.item->setChecked(true);
    QVERIFY(window.strip->isVisible());
    // Checked right after the toggle, before this test waits on the event loop for the rest of the
    // count.
    QVERIFY(window.strip->Building());
    QVERIFY(window.strip->Summary().Percent() < 100);
    // The progress text stands in the ruler: some pixels there are the text's colour.
    const QImage ruler =
        testsupport::Grab(*window.strip).copy(TimeLine::kLabelWidth, 0, 200, TimeLine::kRulerHeight);
    // The far right corner of the cut serves as the background sample, so the progress text must
    // not reach it. Every pixel that differs counts as ink, and the loose limit of 50 leaves room
    // for different fonts.
    const QRgb background = ruler.pixel(ruler.width() - 1, 0);
    int inked = 0;
    for (int y = 0; y < ruler.height(); ++y) {
        for (int x = 0; x < ruler.width(); ++x)
            inked += ruler.pixel(x, y) != background ? 1 : 0;
    }
    QVERIFY2(inked > 50, qPrintable(QString::number(inked)));
    // Stepping goes on meanwhile (the zero record's frame fails silently).
    QVERIFY(testsupport::Click(window.form, QStringLiteral("R1But")));
    // The step took effect although the strip was still being counted.
    QCOMPARE(window.form.State().CurrentIndex, 1);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 120000));
    // The zero records are counted too, damaged or not: the total is the file's size divided by
    // 51.
    QCOMPARE(window.strip->Summary().Records(), qint64(3'000'000));
}

void TimelineTest::click_data()
{
    QTest::addColumn<double>("at"); // seconds after the first record
    QTest::addColumn<bool>("filter");
    QTest::addColumn<int>("filterInput");
    // The index that must be current after the click.
    QTest::addColumn<int>("record");

    QTest::newRow("a record's column") << 17.0 << false << 1 << 17;
    QTest::newRow("first column") << 0.0 << false << 1 << 0;
    QTest::newRow("last column") << 39.0 << false << 1 << 39;
    // The column at 16 s holds record 16 of input 1. With the filter on input 2 the search goes
    // forward to 17, not back to 15.
    QTest::newRow("filter looks ahead to its input") << 16.0 << true << 2 << 17;
    QTest::newRow("filter's input found at once") << 16.0 << true << 1 << 16;
}

void TimelineTest::click()
{
    QFETCH(double, at);
    QFETCH(bool, filter);
    QFETCH(int, filterInput);
    QFETCH(int, record);

    StripArchive archive;
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    auto *filterBox = Find<QCheckBox>(window.form, QStringLiteral("FiltrCB"));
    auto *inputEd = Find<QLineEdit>(window.form, QStringLiteral("InputEd"));
    QVERIFY(filterBox && inputEd);
    // Filter and input are set before the strip is shown. In rows without the filter the input
    // number is entered too, but must have no effect.
    filterBox->setChecked(filter);
    inputEd->setText(QString::number(filterInput));
    QVERIFY(window.ShowStrip());
    const int x = window.XOf(SecondStamp(at), SecondStamp(0), SecondStamp(kRecords - 1));
    // Press and release at one point, three pixels below the ruler and so in the first lane. The
    // lane clicked does not choose the input: record 17 is input 2's.
    QTest::mouseClick(window.strip, Qt::LeftButton, {}, QPoint(x, TimeLine::kRulerHeight + 3));
    QCOMPARE(window.form.State().CurrentIndex, record);
    // The blue line stands at the record gone to.
    const int lineX = window.XOf(SecondStamp(record), SecondStamp(0), SecondStamp(kRecords - 1));
    // Read in the first lane whatever the record's input, since the line crosses the lanes.
    QCOMPARE(Hex(window.PixelAt(lineX, 0)), QStringLiteral("#1565c0"));
}

void TimelineTest::clickIgnoredWhilePlaying()
{
    StripArchive archive;
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    auto *play = Find<QAbstractButton>(window.form, QStringLiteral("RRevBut"));
    QVERIFY(play);
    play->click(); // playing; no tick has run yet, as no events are processed before the click
    // Far from record 0, so a click that did seek would be seen at once in CurrentIndex.
    const int x = window.XOf(SecondStamp(30), SecondStamp(0), SecondStamp(kRecords - 1));
    QTest::mouseClick(window.strip, Qt::LeftButton, {}, QPoint(x, TimeLine::kRulerHeight + 3));
    QCOMPARE(window.form.State().CurrentIndex, 0);
    QVERIFY(testsupport::Click(window.form, QStringLiteral("StopBut")));
}

void TimelineTest::zoomAndPanKeepTheTimeUnderTheCursor()
{
    // Two hours of records a second apart: deep enough to zoom and pan.
    StripArchive archive([](std::vector<samplegen::ArchiveRecord> &records) {
        // The last record lies at 39 * 180 = 7020 s, just under two hours.
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].frameTime = SecondStamp(double(i) * 180.0);
    });
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    const double wholeSpan = window.strip->Summary().ViewSpan();
    // Off centre on purpose. A zoom about the middle would put the time at 0.4 of the old span
    // under this point, so only a zoom anchored at the cursor passes.
    const double x = TimeLine::kLabelWidth + window.strip->PlotWidth() * 0.3;
    const double under = window.strip->TimeAtX(x);

    Wheel(*window.strip, QPointF(x, 10), 120);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    QVERIFY(!window.strip->Summary().WholeView());
    // One notch halves the span. The two notches sent as one event below quarter it again, which
    // gives an eighth of the whole.
    QCOMPARE(window.strip->Summary().ViewSpan(), wholeSpan / 2);
    QVERIFY(std::abs(window.strip->TimeAtX(x) - under) < 1.0);
    Wheel(*window.strip, QPointF(x, 10), 2 * 120);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    QCOMPARE(window.strip->Summary().ViewSpan(), wholeSpan / 8);
    QVERIFY(std::abs(window.strip->TimeAtX(x) - under) < 1.0);

    // A drag of 40 px carries the time under the cursor along; letting go does not seek.
    const QPoint from(int(x), 10);
    // Measured at the whole pixel the press uses, not at the fractional x of the wheel events.
    const double grabbed = window.strip->TimeAtX(from.x());
    QTest::mousePress(window.strip, Qt::LeftButton, {}, from);
    // The drag comes in eight moves of 5 px, as a hand would make it, so the shifts must add up
    // without drift.
    for (int dx = 5; dx <= 40; dx += 5)
        QTest::mouseMove(window.strip, from + QPoint(dx, 0));
    QTest::mouseRelease(window.strip, Qt::LeftButton, {}, from + QPoint(40, 0));
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    QVERIFY(std::abs(window.strip->TimeAtX(from.x() + 40) - grabbed) < 1.0);
    // Record 0 is still current, so releasing the drag was not taken for a click.
    QCOMPARE(window.form.State().CurrentIndex, 0);

    // Zoomed out as far as it goes, the view is the whole archive again.
    Wheel(*window.strip, QPointF(x, 10), -10 * 120);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    QVERIFY(window.strip->Summary().WholeView());
    // Zoomed in once more so that the double click has something to undo.
    Wheel(*window.strip, QPointF(x, 10), 120);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    QTest::mouseDClick(window.strip, Qt::LeftButton, {}, from);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    QVERIFY(window.strip->Summary().WholeView());
    QCOMPARE(window.strip->Summary().ViewSpan(), wholeSpan);
}

void TimelineTest::currentLineAndFilterLane()
{
    StripArchive archive;
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    auto *filterBox = Find<QCheckBox>(window.form, QStringLiteral("FiltrCB"));
    auto *inputEd = Find<QLineEdit>(window.form, QStringLiteral("InputEd"));
    QVERIFY(filterBox && inputEd);
    QVERIFY(window.ShowStrip());
    // Always reads input 2's lane, also for records of input 1, because the line must be seen
    // there too.
    const auto lineAt = [&](int record) {
        return Hex(
            window.PixelAt(window.XOf(SecondStamp(record), SecondStamp(0), SecondStamp(kRecords - 1)), 1));
    };
    QCOMPARE(lineAt(0), QStringLiteral("#1565c0"));
    // With the filter on input 1 the line still follows every record, drawn or not.
    const QImage plainLabels = testsupport::Grab(*window.strip).copy(0, window.strip->LaneTop(0), 24, 8);
    filterBox->setChecked(true);
    testsupport::Settle();
    const QImage boldLabels = testsupport::Grab(*window.strip).copy(0, window.strip->LaneTop(0), 24, 8);
    QVERIFY2(plainLabels != boldLabels, "the filter's lane label is not drawn differently");
    // The step button moves by one record even with the filter on, so the line visits 1, 2 and 3.
    // At i = 3 the column left behind is 2 s, where input 2 has no record, yet it is green because
    // 1 s and 3 s enclose it.
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(testsupport::Click(window.form, QStringLiteral("R1But")));
        QCOMPARE(lineAt(i), QStringLiteral("#1565c0"));
        // Behind the line input 2's lane is white only before its first record (at 1 s).
        QCOMPARE(lineAt(i - 1), i - 1 > 0 ? QStringLiteral("#2e7d32") : QStringLiteral("#ffffff"));
    }
}

void TimelineTest::indexGrowsWhileShown()
{
    StripArchive archive;
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    // LaneTop gives -1 for a lane that has no records, so input 3 has no row yet.
    QCOMPARE(window.strip->LaneTop(2), -1);
    QCOMPARE(window.strip->Summary().Records(), qint64(kRecords));

    // Ten more records of input 3, reusing sound frames, twenty seconds on.
    std::vector<samplegen::ArchiveRecord> grown = archive.records;
    // The new records point to the frames of records 0 to 9, so none of them is damaged, and carry
    // the stamps 60 s to 69 s.
    for (int i = 0; i < 10; ++i) {
        samplegen::ArchiveRecord record = archive.records[std::size_t(i)];
        record.frameTime = SecondStamp(60.0 + i);
        record.inputNo = 3;
        grown.push_back(record);
    }
    QVERIFY(archive.archive.rewriteIndex(grown));
    // The next event takes the new size.
    QVERIFY(testsupport::Click(window.form, QStringLiteral("R1But")));
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    testsupport::Settle();
    QCOMPARE(window.strip->Summary().Records(), qint64(kRecords + 10));
    QVERIFY(window.strip->LaneTop(2) >= 0);
    QCOMPARE(window.strip->height(), TimeLine::kRulerHeight + 3 * TimeLine::kLaneHeight);
    // A growing index: the whole view leaves room after its last record.
    const timeline::TimelineSummary &summary = window.strip->Summary();
    QCOMPARE(summary.Axis().last, *FrameTimeKey(SecondStamp(69)));
    QVERIFY(summary.ViewStart() + summary.ViewSpan() > double(summary.Axis().last));
    // XOf can't be used here: its formula takes the last record to stand in the last column, which
    // the room at the right rules out.
    const int last = window.strip->XOfKey(*FrameTimeKey(SecondStamp(69)));
    QCOMPARE(Hex(window.PixelAt(last, 2)), QStringLiteral("#2e7d32"));
    // Input 1's last record is at 38 s and none follows. Its lane is still white at 50 s, because
    // the axis goes on to input 3's records.
    const int gap = window.strip->XOfKey(*FrameTimeKey(SecondStamp(50)));
    QCOMPARE(Hex(window.PixelAt(gap, 0)), QStringLiteral("#ffffff"));
    // The room is drawn as the window's background, not as a gap.
    QCOMPARE(window.PixelAt(window.strip->width() - 1, 2),
             window.strip->palette().color(QPalette::Window).rgb());
}

void TimelineTest::indexShrinksWhileShown()
{
    StripArchive archive;
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    // Cut to 20 whole records and a part of one.
    QVERIFY(QFile::resize(archive.archive.indPath(), 20 * 51 + 30));
    QVERIFY(testsupport::Click(window.form, QStringLiteral("R1But")));
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    testsupport::Settle();
    QCOMPARE(window.strip->Summary().Records(), qint64(20));
    // The axis now ends at record 19, with no room after it as for a growing index. That record is
    // input 2's, hence lane 1.
    const int last = window.XOf(SecondStamp(19), SecondStamp(0), SecondStamp(19));
    QCOMPARE(Hex(window.PixelAt(last, 1)), QStringLiteral("#2e7d32"));
}

void TimelineTest::badInput_data()
{
    using Records = std::vector<samplegen::ArchiveRecord>;
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("keep"); // records left in the index
    QTest::addColumn<int>("lanes");
    QTest::addColumn<QString>("firstColumn"); // the first lane's first column: the blue line of record 0

    // No records means no lanes, so the strip is just the ruler, and the empty colour skips the
    // pixel check.
    QTest::newRow("empty index") << Change() << 0 << 0 << QString();
    // First and last stamp coincide here, so the axis has no length to divide by.
    QTest::newRow("single record") << Change() << 1 << 1 << QStringLiteral("#1565c0");
    // Odd records get a NaN stamp and even ones a number far beyond any date. Both lanes are still
    // expected: a lane follows from the input number, not from a usable stamp.
    QTest::newRow("all stamps but the first broken") << Change([](Records &records) {
        for (std::size_t i = 1; i < records.size(); ++i)
            records[i].frameTime = i % 2 ? std::nan("") : 1e300;
    }) << kRecords << 2 << QStringLiteral("#1565c0");
    QTest::newRow("all records of one input") << Change([](Records &records) {
        for (samplegen::ArchiveRecord &record : records)
            record.inputNo = 1;
    }) << kRecords << 1 << QStringLiteral("#1565c0");
    // The inputs run from 0 to 17 and then from -18 to -39. Numbers 1 to 16 have a lane each, and
    // all the others share one, which makes 17.
    QTest::newRow("17 distinct inputs and more") << Change([](Records &records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].inputNo = i < 18 ? int(i) : -int(i);
    }) << kRecords << 17 << QStringLiteral("#1565c0");
    // One record 36525 days on stretches the axis to a hundred years, while the other 39 crowd
    // into its first column.
    QTest::newRow("a century") << Change([](Records &records) { records.back().frameTime += 36525; })
                               << kRecords << 2 << QStringLiteral("#1565c0");
}

void TimelineTest::badInput()
{
    QFETCH(Change, change);
    QFETCH(int, keep);
    QFETCH(int, lanes);
    QFETCH(QString, firstColumn);

    StripArchive archive(change);
    QVERIFY(archive.archive.ok());
    // The full index is written first and then cut to `keep` records, so the data file stays the
    // same in each row.
    QVERIFY(QFile::resize(archive.archive.indPath(), qint64(keep) * 51));
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    QCOMPARE(window.strip->height(), TimeLine::kRulerHeight + lanes * TimeLine::kLaneHeight);
    const QImage image = testsupport::Grab(*window.strip);
    QVERIFY(!image.isNull());
    if (!firstColumn.isEmpty())
        QCOMPARE(Hex(window.PixelAt(TimeLine::kLabelWidth, 0)), firstColumn);
    // Stepping through all of it and zooming in and out crash nothing.
    for (int i = 0; i < keep; ++i)
        QVERIFY(testsupport::Click(window.form, QStringLiteral("R1But")));
    // Five notches in make a view of 1/32, and five out must lead back to the whole, also with no
    // records or a single stamp.
    Wheel(*window.strip, QPointF(100, 10), 5 * 120);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    Wheel(*window.strip, QPointF(100, 10), -5 * 120);
    QVERIFY(QTest::qWaitFor([&] { return !window.strip->Building(); }, 20000));
    QVERIFY(window.strip->Summary().WholeView());
}

void TimelineTest::tooltip()
{
    StripArchive archive;
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    const int x = window.XOf(SecondStamp(17), SecondStamp(0), SecondStamp(kRecords - 1));
    const QPoint at(x, window.strip->LaneTop(1) + 3);
    // The event is sent directly, so the test needs no hovering delay and the text is there when
    // sendEvent returns.
    QHelpEvent event(QEvent::ToolTip, at, window.strip->mapToGlobal(at));
    QApplication::sendEvent(window.strip, &event);
    const QString text = QToolTip::text();
    // Compared only up to the tens of seconds: the column that holds 17 s may begin a little
    // earlier, at 16.9 s for example.
    QVERIFY2(text.startsWith(QStringLiteral("05.03.2004 12:00:1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nВход 2\nЗаписей: 1")), qPrintable(text));
    // The tooltip is shared by the whole application, so it is hidden to keep its text out of
    // later checks.
    QToolTip::hideText();
}

void TimelineTest::lanesOfSeveralSystems_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("tooltip"); // of the last lane, at 16 s

    QTest::newRow("one system") << Change() << QStringList({"1", "2"}) << "\nВход 2\nЗаписей: 0";
    // Labels carry the system number only when there are several systems, whatever the number of a
    // single one is.
    QTest::newRow("one system, not 1") << Change([](auto &records) {
        for (auto &record : records)
            record.systemNo = 7;
    }) << QStringList({"1", "2"}) << "\nВход 2\nЗаписей: 0";
    // Records 0, 1 of system 1, then 2, 3 of the other, and so on: input 2 of the other at 3 s, 7 s, ...
    QTest::newRow("two systems") << Change([](auto &records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].systemNo = i % 4 < 2 ? 1 : 2;
    }) << QStringList({"1/1", "1/2", "2/1", "2/2"})
                                 << "\nСистема 2 : Вход 2\nЗаписей: 0";
    // System 12 comes first in the index, yet 3 must stand on top. Sorting as text would fail here
    // too, since "12" comes before "3".
    QTest::newRow("by number, not by first record") << Change([](auto &records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].systemNo = i % 4 < 2 ? 12 : 3;
    }) << QStringList({"3/1", "3/2", "12/1", "12/2"})
                                                    << "\nСистема 12 : Вход 2\nЗаписей: 0";
    QTest::newRow("other inputs of a second system") << Change([](auto &records) {
        // Inputs 0 and 30 both lie outside 1 to 16, so these two records share the one lane "4/?".
        records[5].systemNo = 4;
        records[5].inputNo = 0;
        records[9].systemNo = 4;
        records[9].inputNo = 30;
    }) << QStringList({"1/1", "1/2", "4/?"}) << "\nСистема 4 : Вход ?\nЗаписей: 0";
}

void TimelineTest::lanesOfSeveralSystems()
{
    QFETCH(Change, change);
    QFETCH(QStringList, labels);
    QFETCH(QString, tooltip);
    StripArchive archive(change);
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    // The lanes top to bottom, each with its label and its own input's colours.
    const std::vector<int> &order = window.strip->Summary().LaneOrder();
    QStringList drawn;
    // Starting at -1 also catches a lane without a row, for which LaneTop gives -1.
    int lastTop = -1;
    for (const int lane : order) {
        QVERIFY(window.strip->LaneTop(lane) > lastTop);
        lastTop = window.strip->LaneTop(lane);
        drawn << window.strip->LaneLabel(lane);
    }
    QCOMPARE(drawn, labels);
    QCOMPARE(window.strip->height(), TimeLine::kRulerHeight + int(labels.size()) * TimeLine::kLaneHeight);
    // A label "s/k" reaches further left than a label "k" of one digit.
    const QImage image = testsupport::Grab(*window.strip);
    // The first column from the left with a pixel other than the background, or kLabelWidth when
    // the label area is blank.
    const auto leftmostInk = [&](int lane) {
        const QColor background = window.strip->palette().color(QPalette::Window);
        for (int x = 0; x < TimeLine::kLabelWidth; ++x)
            for (int y = window.strip->LaneTop(lane); y < window.strip->LaneTop(lane) + TimeLine::kLaneHeight;
                 ++y)
                if (QColor(image.pixel(x, y)) != background)
                    return x;
        return TimeLine::kLabelWidth;
    };
    // Compared as an equality, so it works both ways: labels with a system must reach into the
    // left part, and labels without one must stay out of it.
    QVERIFY((leftmostInk(order.front()) < TimeLine::kLabelWidth - 10) == labels.front().contains(u'/'));
    // Each record is in its own lane: the last lane's records, read from the fixture.
    const int last = order.back();
    const QString lastLabel = labels.back();
    for (std::size_t i = 0; i < archive.records.size(); ++i) {
        const auto &record = archive.records[i];
        const int x = window.XOf(record.frameTime, SecondStamp(0), SecondStamp(kRecords - 1));
        // The expected label is built from the record's own numbers, by the same rules as the
        // table: the system only when there are several, "?" for inputs outside 1 to 16.
        const QString label =
            (labels.front().contains(u'/') ? QString::number(record.systemNo) + u'/' : QString()) +
            (record.inputNo >= 1 && record.inputNo <= 16 ? QString::number(record.inputNo)
                                                         : QStringLiteral("?"));
        if (label == lastLabel)
            QCOMPARE(Hex(image.pixel(x, window.strip->LaneTop(last) + 3)), QStringLiteral("#2e7d32"));
    }
    // At 16 s the last lane has no record (input 1 of system 1 has it in every row).
    const int x = window.XOf(SecondStamp(16), SecondStamp(0), SecondStamp(kRecords - 1));
    // The lane is green or not at 16 s, but the column itself holds no record of this input, so
    // the count in the tooltip must be 0.
    const QPoint at(x, window.strip->LaneTop(last) + 3);
    QHelpEvent event(QEvent::ToolTip, at, window.strip->mapToGlobal(at));
    QApplication::sendEvent(window.strip, &event);
    QVERIFY2(QToolTip::text().contains(tooltip), qPrintable(QToolTip::text()));
    QToolTip::hideText();
}

void TimelineTest::filterAndMarksCoverTheInputInEverySystem()
{
    StripArchive archive([](auto &records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].systemNo = i % 4 < 2 ? 1 : 2;
    });
    QVERIFY(archive.archive.ok());
    Window window;
    QVERIFY(window.Open(archive.archive).isEmpty());
    QVERIFY(window.ShowStrip());
    // Here the order is copied, so the rows stay fixed while the filter and the layer change the
    // strip.
    const std::vector<int> order = window.strip->Summary().LaneOrder(); // 1/1 1/2 2/1 2/2
    QCOMPARE(order.size(), std::size_t(4));
    const auto label = [&](int lane) {
        return testsupport::Grab(*window.strip)
            .copy(0, window.strip->LaneTop(lane), TimeLine::kLabelWidth, TimeLine::kLaneHeight);
    };
    std::vector<QImage> plain;
    // The labels as drawn without the filter, to compare each row with afterwards.
    for (const int lane : order)
        plain.push_back(label(lane));
    // The filter on input 1 chooses input 1's lane of both systems.
    auto *filterBox = Find<QCheckBox>(window.form, QStringLiteral("FiltrCB"));
    QVERIFY(filterBox);
    filterBox->setChecked(true);
    testsupport::Settle();
    // Rows 0 and 2 are 1/1 and 2/1 and must change; the rows of input 2 must stay pixel for pixel
    // the same.
    for (std::size_t row = 0; row < order.size(); ++row)
        QCOMPARE(label(order[row]) != plain[row], row == 0 || row == 2);

    // A band over input 2 covers input 2's lane in each system, not the lane between them.
    StripMarker band;
    band.fromKey = *FrameTimeKey(SecondStamp(10));
    band.toKey = *FrameTimeKey(SecondStamp(20));
    // The mask has a bit for each input, not for each row. One bit for input 2 therefore stands
    // for rows 1 and 3 together.
    band.lanes = 1u << timeline::LaneOfInput(2);
    // Magenta differs from the lane colours and the blue line, so a match can only be the band.
    band.colour = QColor(0xFF, 0x00, 0xFF);
    band.tooltip = QStringLiteral("полоса");
    window.strip->SetLayer(QStringLiteral("test"), {band});
    testsupport::Settle();
    const QImage image = testsupport::Grab(*window.strip);
    // The middle of the band, well away from its edges and from the current record's line at 0 s.
    const int x = window.XOf(SecondStamp(15), SecondStamp(0), SecondStamp(kRecords - 1));
    for (std::size_t row = 0; row < order.size(); ++row) {
        const int y = window.strip->LaneTop(order[row]) + 3;
        const bool covered = row == 1 || row == 3;
        QCOMPARE(QColor(image.pixel(x, y)) == band.colour, covered);
        // The tooltip text must follow the same rows as the colour: empty in input 1's lanes,
        // though the time is inside the band.
        QCOMPARE(window.strip->MarkersAt(QPoint(x, y)), covered ? band.tooltip : QString());
    }
}

DATVIEW_VIEWER_TEST_MAIN(TimelineTest)
#include "timeline_test.moc"
