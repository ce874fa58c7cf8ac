#pragma once
// Playback at the recorded pace: when each tick falls due. Pure arithmetic on
// milliseconds from any steady clock, so it can be checked tick by tick.
#include <cstdint>

// The speed factors of the pace menu; 0 is "as fast as possible".
inline constexpr int kMaximalPace = 0;

// How long after the previous tick was due the next one is due, for a tick
// that moves from a record stamped fromStamp to one stamped toStamp (OLE dates):
// |difference| / factor, bounded to 1 .. 1000 ms. A difference that is not a
// finite number counts as 1 ms. Either direction of playback gives the same step.
double PaceStepMs(double fromStamp, double toStamp, int factor);

// The step of the tick that stops playback at an end.
inline constexpr double kStopStepMs = 1.0;

// Due times anchored to the previous tick's due time, not to when it ran: a
// late tick makes the next one come sooner (at once when already overdue), so
// lateness does not add up over a long playback.
class PaceSchedule {
public:
    // Playback starts (or turns paced) at nowMs: the pending tick counts from there.
    void Begin(double nowMs) { lastDue_ = nowMs; }
    // The pending tick's step; returns how long to wait from nowMs, 0 when overdue.
    // Calling it again before the tick runs reschedules that same tick.
    double Schedule(double stepMs, double nowMs)
    {
        pendingDue_ = lastDue_ + stepMs;
        return pendingDue_ > nowMs ? pendingDue_ - nowMs : 0.0;
    }
    // The pending tick has run: the next step counts from when it was due.
    void Ticked() { lastDue_ = pendingDue_; }

    double LastDue() const { return lastDue_; }
    double PendingDue() const { return pendingDue_; }

private:
    double lastDue_ = 0;
    double pendingDue_ = 0;
};
