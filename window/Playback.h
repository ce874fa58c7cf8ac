#pragma once
// Playback's two timers and its pace. RevTimer ticks forward and RewTimer
// backward, each with a 1 ms period at the maximal pace; at a recorded pace the
// next tick is set from the stamps of the records either side of it, which
// the window supplies, as this knows nothing of the archive. The timers are
// created as children of this object's parent, the window.
#include "core/PaceSchedule.h"

#include <QObject>

#include <functional>
#include <optional>

class QTimer;

class Playback : public QObject {
    Q_OBJECT

public:
    static constexpr int kForward = 1;
    static constexpr int kBackward = -1;

    // The stamps of the record shown and of the one the pending tick goes to.
    struct StepStamps {
        double from = 0;
        double to = 0;
    };
    // None when the pending tick stops at an end.
    using PendingStamps = std::function<std::optional<StepStamps>(int direction)>;

    Playback(PendingStamps pendingStamps, QObject *parent);

    // Switches the direction's timer on; the first tick shows the first record.
    void Start(int direction);
    // Switches both timers off; also when stopped, as the stopped state is entered again.
    void Stop();
    bool IsPlaying() const;
    bool IsRunning(int direction) const;
    // The direction's tick has been handled: at a recorded pace, its timer is
    // set for the next one, unless that tick stopped playback.
    void Ticked(int direction);

    // A factor of the pace menu (kMaximalPace: the timers' own 1 ms period).
    void SetPace(int factor);
    // The clock the recorded pace is scheduled by, in milliseconds; none: a steady clock.
    void SetClock(std::function<double()> clock);

signals:
    void step(int direction);
    void started();
    void stopped();

private:
    QTimer &TimerFor(int direction) const;
    void SchedulePendingTick(int direction);
    double Now() const;

    QTimer *RevTimer = nullptr;
    QTimer *RewTimer = nullptr;
    int PaceFactor_ = kMaximalPace;
    PaceSchedule Pace_;
    std::function<double()> Clock_;
    PendingStamps PendingStamps_;
};
