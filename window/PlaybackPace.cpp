// Playing at the recorded pace: the playback timers' next tick is set from the
// time stamps of the records either side of it. At the maximal pace the timers
// keep their 1 ms period and none of this runs.
#include "core/PaceSchedule.h"
#include "window/Unit1.h"

#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

constexpr double kStampRoundingMs = 0.001;

double SteadyNowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void TViewer_Form::SetPaceClock(std::function<double()> clock)
{
    PaceClock_ = clock ? std::move(clock) : std::function<double()>(SteadyNowMs);
}

double TViewer_Form::PaceNow() const
{
    return PaceClock_ ? PaceClock_() : SteadyNowMs();
}

void TViewer_Form::SetPace(int factor)
{
    const int before = PaceFactor_;
    PaceFactor_ = factor;
    for (QTimer *timer : {RevTimer, RewTimer}) {
        if (!timer->isActive())
            continue;
        if (factor == kMaximalPace) {
            timer->start(1);
            continue;
        }
        // Turning paced while playing: the pending tick counts from now.
        if (before == kMaximalPace)
            Pace_.Begin(PaceNow());
        SchedulePendingTick(*timer);
    }
}

void TViewer_Form::BeginPace(QTimer &timer)
{
    if (PaceFactor_ == kMaximalPace || !timer.isActive())
        return;
    Pace_.Begin(PaceNow());
    SchedulePendingTick(timer);
}

void TViewer_Form::PaceTicked(QTimer &timer)
{
    // A tick that stopped playback leaves its timer off.
    if (PaceFactor_ == kMaximalPace || !timer.isActive())
        return;
    Pace_.Ticked();
    SchedulePendingTick(timer);
}

void TViewer_Form::SchedulePendingTick(QTimer &timer)
{
    const int direction = &timer == RevTimer ? 1 : -1;
    const std::int64_t count = archive::RecordCount(State_.IndStream);
    const std::int64_t next = State_.CurrentIndex + direction;
    double step = kStopStepMs; // the tick that stops at an end
    if (next >= 0 && next < count) {
        archive::IndexRecord ahead;
        archive::ReadIndexRecord(State_.IndStream, next, ahead);
        step = PaceStepMs(State_.CurrentRecord.FrameTime(), ahead.FrameTime(), PaceFactor_);
    }
    const double wait = Pace_.Schedule(step, PaceNow());
    // Whole milliseconds, rounded up so a tick never comes early; stamps are
    // days in a double, so a microsecond over a whole millisecond is rounding.
    timer.start(static_cast<int>(std::ceil(wait - kStampRoundingMs)));
}
