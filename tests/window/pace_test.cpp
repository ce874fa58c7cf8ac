// Playing at the recorded pace, checked tick by tick on a clock the test
// moves by hand: the step between two stamps, the schedule anchored to due
// times, and the window's playback timers at each tick.
#include "core/PaceSchedule.h"
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QAction>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <vector>

using testsupport::Find;
using testsupport::TempArchive;

namespace {

constexpr double kBase = 38051.5; // 2004-03-05 12:00
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stamps count days, so milliseconds are divided by 86400000. Near 38051 neighbouring doubles lie
// about 0.0006 ms apart, so a step worked out from two stamps is a little off; step() allows for
// that.
double Stamp(double ms)
{
    return kBase + ms / 86400000.0;
}

// Forward and Backward click the play buttons, Tick calls the slot of the timer last started, and
// the Pace values trigger a menu item, before playback or in the middle of it.
enum class Op { Forward, Backward, Tick, Pace1, Pace2, Pace4, PaceMax };

// One event at clock time now, then what the playing timer must show: the
// wait until the pending tick (its interval), or that playback has stopped (-1).
struct Step {
    Op op;
    double now;
    // Zero is a real wait, that of a tick already overdue, so only a negative value stands for
    // stopped. It is also -1 for a step that comes before any play button.
    int interval;
};
using Script = std::vector<Step>;

} // namespace

// Needed to carry a Script through a test column as a QVariant. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Script)

class PaceTest : public QObject {
    Q_OBJECT

private slots:
    void step_data();
    void step();
    void lateTicksDoNotAddUp();
    void window_data();
    void window();
};

void PaceTest::step_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("factor");
    QTest::addColumn<double>("expected");

    QTest::newRow("x1, 40 ms") << Stamp(0) << Stamp(40) << 1 << 40.0;
    QTest::newRow("x4, 40 ms") << Stamp(0) << Stamp(40) << 4 << 10.0;
    // The step keeps its fraction: 40 / 16 = 2.5. Whole milliseconds come in only at the timer's
    // interval.
    QTest::newRow("x16, 40 ms") << Stamp(0) << Stamp(40) << 16 << 2.5;
    QTest::newRow("backward: the same step") << Stamp(40) << Stamp(0) << 2 << 20.0;
    QTest::newRow("equal stamps: 1 ms") << Stamp(0) << Stamp(0) << 1 << 1.0;
    // 10 / 16 = 0.625 is below the lower bound and is raised to 1.
    QTest::newRow("x16 of 10 ms: 1 ms") << Stamp(0) << Stamp(10) << 16 << 1.0;
    QTest::newRow("a gap of hours: one second") << Stamp(0) << Stamp(3 * 3600000.0) << 1 << 1000.0;
    QTest::newRow("NaN: 1 ms") << Stamp(0) << kNan << 1 << 1.0;
    QTest::newRow("infinity: 1 ms") << kInf << Stamp(0) << 1 << 1.0;
    // The distance of 2e300 days is still a finite number, so it counts as a long gap and gets the
    // upper bound, while the NaN and infinity rows get the lower one.
    QTest::newRow("finite, too large for milliseconds: one second") << -1e300 << 1e300 << 1 << 1000.0;
    QTest::newRow("maximal pace: 1 ms") << Stamp(0) << Stamp(40) << kMaximalPace << 1.0;
}

void PaceTest::step()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, factor);
    QFETCH(double, expected);
    // The tolerance covers the rounding of the stamps. A NaN result fails as well, because no
    // comparison with NaN holds.
    QVERIFY2(std::fabs(PaceStepMs(from, to, factor) - expected) < 1e-3,
             qPrintable(QString::number(PaceStepMs(from, to, factor))));
}

// Each due time is the previous due time plus the step, and Schedule returns what is left of it at
// the given clock time. Due times here run 1040, 1080, 1120, 1160, whatever the clock says. A
// second Schedule without Ticked replaces the pending tick: 1120 + 1000 - 1300 = 820.
void PaceTest::lateTicksDoNotAddUp()
{
    PaceSchedule pace;
    pace.Begin(1000);
    QCOMPARE(pace.Schedule(40, 1000), 40.0);
    // The tick ran 15 ms late; the next is still due 40 ms after the first was due.
    pace.Ticked();
    // Due at 1040 + 40 = 1080, and the clock shows 1055, so 25 ms remain.
    QCOMPARE(pace.Schedule(40, 1055), 25.0);
    // Far behind: every tick due by now comes at once, one at a time.
    pace.Ticked();
    // Due at 1120, which is 180 ms ago; the wait stops at 0 and does not go negative.
    QCOMPARE(pace.Schedule(40, 1300), 0.0);
    pace.Ticked();
    QCOMPARE(pace.Schedule(40, 1300), 0.0);
    QCOMPARE(pace.PendingDue(), 1160.0);
    // Rescheduling the pending tick counts from the same previous due time.
    QCOMPARE(pace.Schedule(1000, 1300), 1160.0 + 1000 - 40 - 1300);
}

void PaceTest::window_data()
{
    QTest::addColumn<std::vector<double>>("stamps"); // ms
    QTest::addColumn<Script>("script");

    const std::vector<double> even = {0, 40, 80, 120, 160};
    using O = Op;
    QTest::newRow("maximal: the 1 ms period as ever")
        << even << Script{{O::Forward, 0, 1}, {O::Tick, 0, 1}, {O::Tick, 0, 1}};
    // Four steps of 40 ms lead to the last record at 160. With no next stamp the wait is 1 ms, and
    // the tick at 161 finds nothing further and stops.
    QTest::newRow("x1 forward to the stop")
        << even << Script{{O::Pace1, 0, -1},  {O::Forward, 0, 40}, {O::Tick, 40, 40}, {O::Tick, 80, 40},
                          {O::Tick, 120, 40}, {O::Tick, 160, 1},   {O::Tick, 161, -1}};
    QTest::newRow("x4 forward")
        << even << Script{{O::Pace4, 0, -1}, {O::Forward, 0, 10}, {O::Tick, 10, 10}, {O::Tick, 20, 10}};
    // The ticks are due at 40, 80, 120, 160 and 161. The first comes at 55, leaving 25 ms until
    // 80; at 300 the rest are all overdue, so each waits 0 until the last one stops.
    QTest::newRow("a late tick, then overdue ones at once")
        << even << Script{{O::Pace1, 0, -1}, {O::Forward, 0, 40}, {O::Tick, 55, 25}, {O::Tick, 300, 0},
                          {O::Tick, 300, 0}, {O::Tick, 300, 0},   {O::Tick, 300, -1}};
    // The distances are 0, 3600000, 0.5 and 9.5 ms. They become 1, 1000, 1 and 9.5, and the timer
    // rounds the last up to 10.
    QTest::newRow("clamped at both ends") << std::vector<double>{0, 0, 3600000, 3600000.5, 3600010}
                                          << Script{{O::Pace1, 0, -1},
                                                    {O::Forward, 0, 1},
                                                    {O::Tick, 1, 1000},
                                                    {O::Tick, 1001, 1},
                                                    {O::Tick, 1002, 10}};
    // One NaN spoils both steps that touch it, the one to record 1 and the one from it.
    QTest::newRow("a broken stamp: 1 ms") << std::vector<double>{0, kNan, 80, 120, 160}
                                          << Script{{O::Pace1, 0, -1}, {O::Forward, 0, 1}, {O::Tick, 1, 1}};
    QTest::newRow("x2 backward to the stop")
        << even << Script{{O::Pace2, 0, -1}, {O::Backward, 0, 20}, {O::Tick, 20, 20}, {O::Tick, 40, 20},
                          {O::Tick, 60, 20}, {O::Tick, 80, 1},     {O::Tick, 81, -1}};
    // A change keeps the previous due time: x4 at 5 makes the tick due at 0 + 10, so 5 ms remain.
    // Leaving the maximal pace at 7 counts from that moment, giving 47. After the tick at 47, x2
    // at 50 makes the next due at 67, hence 17.
    QTest::newRow("changed while playing")
        << even << Script{{O::Pace1, 0, -1}, {O::Forward, 0, 40}, {O::Pace4, 5, 5},  {O::PaceMax, 6, 1},
                          {O::Pace1, 7, 40}, {O::Tick, 47, 40},   {O::Pace2, 50, 17}};
}

void PaceTest::window()
{
    QFETCH(std::vector<double>, stamps);
    QFETCH(Script, script);

    samplegen::ArchiveOptions options;
    options.frames = int(stamps.size());
    options.width = 32;
    options.height = 32;
    // The window's clock reads this variable by reference, so it is declared before the window and
    // outlives it.
    double now = 0;
    testsupport::OpenedArchive opened(options, [&](TViewer_Form &window, TempArchive &archive) {
        std::vector<samplegen::ArchiveRecord> records = archive.records();
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].frameTime = std::isfinite(stamps[i]) ? Stamp(stamps[i]) : stamps[i];
        archive.rewriteIndex(records);
        window.SetPaceClock([&now] { return now; });
    });
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;

    // No event loop runs here, so the real timers never fire: each tick is called as the timer would.
    QTimer *playing = nullptr;
    for (std::size_t n = 0; n < script.size(); ++n) {
        const Step &step = script[n];
        now = step.now;
        switch (step.op) {
        case Op::Forward:
            Find<QToolButton>(window, "RRevBut")->click();
            playing = Find<QTimer>(window, "RevTimer");
            break;
        case Op::Backward:
            // Backward playback needs records behind it, so the window goes to the last one first.
            Find<QToolButton>(window, "RRewBut")->click();
            Find<QToolButton>(window, "LRevBut")->click();
            playing = Find<QTimer>(window, "RewTimer");
            break;
        case Op::Tick:
            QVERIFY(playing);
            if (playing->objectName() == QLatin1String("RevTimer"))
                window.RevTimerTimer();
            else
                window.RewTimerTimer();
            break;
        case Op::Pace1:
        case Op::Pace2:
        case Op::Pace4:
        case Op::PaceMax: {
            const char *item = step.op == Op::Pace1   ? "Speed1Item"
                               : step.op == Op::Pace2 ? "Speed2Item"
                               : step.op == Op::Pace4 ? "Speed4Item"
                                                      : "SpeedMaxItem";
            QVERIFY(testsupport::Trigger(window, QString::fromLatin1(item)));
            break;
        }
        }
        const QString where = QStringLiteral("step %1 at %2 ms").arg(n).arg(step.now);
        // Until a play button is clicked there is no timer to look at, so the script must expect
        // -1 here.
        if (!playing) {
            QCOMPARE(step.interval, -1);
            continue;
        }
        if (step.interval < 0) {
            QVERIFY2(!playing->isActive(), qPrintable(where));
            continue;
        }
        // A stopped QTimer still reports its last interval, so being active is checked on its own
        // before the interval.
        QVERIFY2(playing->isActive(), qPrintable(where));
        QVERIFY2(playing->interval() == step.interval,
                 qPrintable(where + QStringLiteral(": interval %1").arg(playing->interval())));
    }
}

DATVIEW_VIEWER_TEST_MAIN(PaceTest)
#include "pace_test.moc"
