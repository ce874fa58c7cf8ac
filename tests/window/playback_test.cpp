// Playback through the window: the ticks its timers deliver, and the pace at
// the higher factors, over gaps, over records the input filter skips and over
// stamps out of order, tick by tick on a clock the test moves by hand.
#include "testing/TestSupport.h"
#include "window/Playback.h"
#include "window/Unit1.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <vector>

using testsupport::Find;
using testsupport::TempArchive;

namespace {

constexpr double kBase = 38051.5; // 2004-03-05 12:00

double Stamp(double ms)
{
    return kBase + ms / 86400000.0;
}

// One tick at clock time now; then the record it showed and the wait until
// the next tick (its timer's interval), or -1 once playback has stopped.
struct Tick {
    double now;
    qint64 record;
    int interval;
};
using Ticks = std::vector<Tick>;

} // namespace

Q_DECLARE_METATYPE(Ticks)

class PlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void timersDeliverSteps_data();
    void timersDeliverSteps();
    void pace_data();
    void pace();
};

void PlaybackTest::timersDeliverSteps_data()
{
    QTest::addColumn<bool>("forward");
    QTest::newRow("forward") << true;
    QTest::newRow("backward") << false;
}

void PlaybackTest::timersDeliverSteps()
{
    QFETCH(bool, forward);
    TempArchive archive(testsupport::SmallArchive(4));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (!forward)
        Find<QToolButton>(window, "RRewBut")->click();

    auto *playback = Find<Playback>(window, "Playback");
    QVERIFY(playback);
    QSignalSpy started(playback, &Playback::started);
    QSignalSpy steps(playback, &Playback::step);
    QSignalSpy stopped(playback, &Playback::stopped);
    // Each step comes with the record it went to, as the window's tick left it.
    std::vector<qint64> reached;
    connect(playback, &Playback::step, this, [&] { reached.push_back(window.State().CurrentIndex); });

    Find<QToolButton>(window, forward ? "RRevBut" : "LRevBut")->click();
    QCOMPARE(started.count(), 1);
    QVERIFY(reached.empty()); // nothing shown on starting
    QVERIFY(testsupport::WaitUntilStopped(window));

    // Three records on, then the tick past the end stops on the last again.
    const int direction = forward ? Playback::kForward : Playback::kBackward;
    QCOMPARE(steps.count(), 4);
    for (const QList<QVariant> &step : steps)
        QCOMPARE(step.at(0).toInt(), direction);
    QCOMPARE(reached, forward ? std::vector<qint64>({1, 2, 3, 3}) : std::vector<qint64>({2, 1, 0, 0}));
    QCOMPARE(stopped.count(), 1);
    QVERIFY(Find<QToolButton>(window, "RRevBut")->isEnabled());
}

void PlaybackTest::pace_data()
{
    QTest::addColumn<std::vector<double>>("stamps"); // ms, one per record
    QTest::addColumn<QString>("speed");              // the pace menu's item
    QTest::addColumn<bool>("filtered");              // only input 1: records of 1 and 2 alternate
    QTest::addColumn<bool>("backward");              // from the last record
    QTest::addColumn<int>("firstWait");              // the interval set on starting
    QTest::addColumn<Ticks>("ticks");

    const std::vector<double> even = {0, 40, 80, 120};
    QTest::newRow("x8") << even << "Speed8Item" << false << false << 5
                        << Ticks{{5, 1, 5}, {10, 2, 5}, {15, 3, 1}, {16, 3, -1}};
    // 2.5 ms steps: each wait rounds up, but the next tick is still due 2.5 ms
    // after this one was, so the waits take turns at 3 and 2 ms.
    QTest::newRow("x16") << even << "Speed16Item" << false << false << 3
                         << Ticks{{3, 1, 2}, {5, 2, 3}, {8, 3, 1}, {9, 3, -1}};
    // 16 s apart at x16 is one second; more is held at one second; less is not.
    QTest::newRow("x16: the one-second bound")
        << std::vector<double>{0, 15000, 31000, 51000} << "Speed16Item" << false << false << 938
        << Ticks{{937.5, 1, 1000}, {1937.5, 2, 1000}, {2937.5, 3, 1}, {2938.5, 3, -1}};
    QTest::newRow("x16: a gap of hours")
        << std::vector<double>{0, 3 * 3600000.0, 3 * 3600000.0 + 160} << "Speed16Item" << false << false
        << 1000 << Ticks{{1000, 1, 10}, {1010, 2, 1}, {1011, 2, -1}};
    // Records of input 2 are not drawn but take their own time all the same.
    QTest::newRow("filter on: skipped records keep their time")
        << std::vector<double>{0, 100, 300, 600} << "Speed1Item" << true << false << 100
        << Ticks{{100, 1, 200}, {300, 2, 300}, {600, 3, 1}, {601, 3, -1}};
    // A clock set back while recording: each step is the distance between the stamps.
    QTest::newRow("out of order, forward")
        << std::vector<double>{0, 40, 20, 100} << "Speed1Item" << false << false << 40
        << Ticks{{40, 1, 20}, {60, 2, 80}, {140, 3, 1}, {141, 3, -1}};
    QTest::newRow("out of order, backward")
        << std::vector<double>{0, 40, 20, 100} << "Speed2Item" << false << true << 40
        << Ticks{{40, 2, 10}, {50, 1, 20}, {70, 0, 1}, {71, 0, -1}};
}

void PlaybackTest::pace()
{
    QFETCH(std::vector<double>, stamps);
    QFETCH(QString, speed);
    QFETCH(bool, filtered);
    QFETCH(bool, backward);
    QFETCH(int, firstWait);
    QFETCH(Ticks, ticks);

    samplegen::ArchiveOptions options = testsupport::SmallArchive(int(stamps.size()));
    options.inputs = 2;
    TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].frameTime = Stamp(stamps[i]);
    QVERIFY(archive.rewriteIndex(records));

    TViewer_Form window;
    double now = 0;
    window.SetPaceClock([&now] { return now; });
    const QString problem = testsupport::OpenArchive(window, archive.datPath(), archive.indPath());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(testsupport::Trigger(window, speed));
    if (filtered)
        Find<QCheckBox>(window, "FiltrCB")->setChecked(true);
    if (backward)
        Find<QToolButton>(window, "RRewBut")->click();

    QTimer *timer = Find<QTimer>(window, backward ? "RewTimer" : "RevTimer");
    QVERIFY(timer);
    Find<QToolButton>(window, backward ? "LRevBut" : "RRevBut")->click();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), firstWait);

    // No event loop runs here, so the real timers never fire: each tick is called as the timer would.
    for (std::size_t n = 0; n < ticks.size(); ++n) {
        const Tick &tick = ticks[n];
        const QString where = QStringLiteral("tick %1 at %2 ms").arg(n).arg(tick.now);
        now = tick.now;
        if (backward)
            window.RewTimerTimer();
        else
            window.RevTimerTimer();
        QVERIFY2(window.State().CurrentIndex == tick.record, qPrintable(where));
        if (filtered) {
            // A record of input 2 leaves the picture and its label on the last one of input 1.
            const qint64 drawn = tick.record % 2 == 0 ? tick.record : tick.record - 1;
            const QString picture = testsupport::PictureProblem(window, int(drawn));
            QVERIFY2(picture.isEmpty(), qPrintable(where + QStringLiteral(": ") + picture));
            QVERIFY2(testsupport::LabelText(window, "Label2").endsWith(QStringLiteral("Вход 1")),
                     qPrintable(where));
        }
        if (tick.interval < 0) {
            QVERIFY2(!timer->isActive(), qPrintable(where));
            continue;
        }
        QVERIFY2(timer->isActive(), qPrintable(where));
        QVERIFY2(timer->interval() == tick.interval,
                 qPrintable(where + QStringLiteral(": interval %1").arg(timer->interval())));
    }
}

DATVIEW_VIEWER_TEST_MAIN(PlaybackTest)
#include "playback_test.moc"
