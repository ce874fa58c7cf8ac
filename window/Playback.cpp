#include "window/Playback.h"

#include <QTimer>

#include <chrono>
#include <cmath>
#include <utility>

namespace {

constexpr double kStampRoundingMs = 0.001;

double SteadyNowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

QTimer *PlaybackTimer(const char *name, QObject *parent)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    // As fast as the loop allows: a tick never runs inside another and Qt
    // timers do not pile up missed ticks, so a slow frame only slows the pace.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    return timer;
}

} // namespace

Playback::Playback(PendingStamps pendingStamps, QObject *parent)
    : QObject(parent), PendingStamps_(std::move(pendingStamps))
{
    setObjectName(QStringLiteral("Playback"));
    // The timers are the window's children, as its controls are; only this object drives them.
    QObject *owner = parent ? parent : this;
    RevTimer = PlaybackTimer("RevTimer", owner);
    RewTimer = PlaybackTimer("RewTimer", owner);
    connect(RevTimer, &QTimer::timeout, this, [this] { emit step(kForward); });
    connect(RewTimer, &QTimer::timeout, this, [this] { emit step(kBackward); });
}

QTimer &Playback::TimerFor(int direction) const
{
    return direction > 0 ? *RevTimer : *RewTimer;
}

void Playback::Start(int direction)
{
    QTimer &timer = TimerFor(direction);
    timer.setInterval(1);
    timer.start();
    if (PaceFactor_ != kMaximalPace) {
        Pace_.Begin(Now());
        SchedulePendingTick(direction);
    }
    emit started();
}

void Playback::Stop()
{
    RevTimer->stop();
    RewTimer->stop();
    emit stopped();
}

bool Playback::IsPlaying() const
{
    return RevTimer->isActive() || RewTimer->isActive();
}

bool Playback::IsRunning(int direction) const
{
    return TimerFor(direction).isActive();
}

void Playback::Ticked(int direction)
{
    if (PaceFactor_ == kMaximalPace || !IsRunning(direction))
        return;
    Pace_.Ticked();
    SchedulePendingTick(direction);
}

void Playback::SetPace(int factor)
{
    const int before = PaceFactor_;
    PaceFactor_ = factor;
    for (const int direction : {kForward, kBackward}) {
        QTimer &timer = TimerFor(direction);
        if (!timer.isActive())
            continue;
        if (factor == kMaximalPace) {
            timer.start(1);
            continue;
        }
        // Turning paced while playing: the pending tick counts from now.
        if (before == kMaximalPace)
            Pace_.Begin(Now());
        SchedulePendingTick(direction);
    }
}

void Playback::SetClock(std::function<double()> clock)
{
    Clock_ = std::move(clock);
}

double Playback::Now() const
{
    return Clock_ ? Clock_() : SteadyNowMs();
}

void Playback::SchedulePendingTick(int direction)
{
    const std::optional<StepStamps> stamps = PendingStamps_(direction);
    const double step = stamps ? PaceStepMs(stamps->from, stamps->to, PaceFactor_) : kStopStepMs;
    const double wait = Pace_.Schedule(step, Now());
    // Whole milliseconds, rounded up so a tick never comes early; stamps are
    // days in a double, so a microsecond over a whole millisecond is rounding.
    TimerFor(direction).start(static_cast<int>(std::ceil(wait - kStampRoundingMs)));
}
