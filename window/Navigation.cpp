// Stepping, winding, bar jumps and the two playback timers.
#include "core/BarMapping.h"
#include "window/Unit1.h"

#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>

#include <cmath>

namespace {

// The record count is taken from the index file's size at every event, never
// cached. No whole record (or no index open) means there is nothing to go to.
std::int64_t RecordsNow(const ArchiveState &state)
{
    return archive::RecordCount(state.IndStream);
}

void StartPlaybackTimer(QTimer &timer)
{
    // As fast as the loop allows: a tick never runs inside another and Qt
    // timers do not pile up missed ticks, so a slow frame only slows the pace.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    timer.start();
}

} // namespace

void TViewer_Form::GoToRecord(std::int64_t index, OnError policy, RecordMove move)
{
    State_.CurrentIndex = index;
    // Reading the record is deliberately outside any guard; it never throws.
    archive::ReadIndexRecord(State_.IndStream, State_.CurrentIndex, State_.CurrentRecord);
    GridFollowRecord(move);
    if (policy == OnError::Report) {
        Reported([this] { ShowCurrentImage(); });
        return;
    }
    try {
        ShowCurrentImage();
    } catch (...) {
        // A bad frame while stepping or playing is skipped silently; the
        // picture and time label stay on the last frame drawn.
    }
}

void TViewer_Form::LRewButClick()
{
    Reported([this] {
        if (RecordsNow(State_) <= 0)
            return;
        GoToRecord(0, OnError::Report);
    });
}

void TViewer_Form::L1ButClick()
{
    Reported([this] {
        if (RecordsNow(State_) <= 0)
            return;
        std::int64_t index = State_.CurrentIndex - 1;
        if (index < 0)
            index = 0;
        GoToRecord(index, OnError::Drop, RecordMove::Backward);
    });
}

void TViewer_Form::R1ButClick()
{
    Reported([this] {
        const std::int64_t count = RecordsNow(State_);
        if (count <= 0)
            return;
        std::int64_t index = State_.CurrentIndex + 1;
        if (index > count - 1)
            index = count - 1;
        GoToRecord(index, OnError::Drop, RecordMove::Forward);
    });
}

void TViewer_Form::RRewButClick()
{
    Reported([this] {
        const std::int64_t count = RecordsNow(State_);
        if (count <= 0)
            return;
        GoToRecord(count - 1, OnError::Drop);
    });
}

void TViewer_Form::PB1MouseDown(QMouseEvent *event)
{
    Reported([this, event] {
        // Qt still hands presses on a disabled widget to its event filters, and
        // the bar is disabled while playing.
        if (!PB1->isEnabled())
            return;
        const std::int64_t count = RecordsNow(State_);
        if (count <= 0)
            return;
        GoToRecord(RecordForBarClick(std::floor(event->position().x()), PB1->width(), count),
                   OnError::Report);
    });
}

void TViewer_Form::RevTimerTimer()
{
    Reported([this] {
        const std::int64_t count = RecordsNow(State_);
        if (count <= 0) {
            // The index shrank below one whole record while playing: nothing is left to play.
            if (RevTimer->isActive())
                StopButClick();
            return;
        }
        std::int64_t index = State_.CurrentIndex + 1;
        if (index > count - 1) {
            index = count - 1;
            StopButClick(); // before the read: the end record is shown once more, stopped
        }
        GoToRecord(index, OnError::Drop, RecordMove::Forward);
        PaceTicked(*RevTimer);
    });
}

void TViewer_Form::RewTimerTimer()
{
    Reported([this] {
        if (RecordsNow(State_) <= 0) {
            if (RewTimer->isActive())
                StopButClick();
            return;
        }
        std::int64_t index = State_.CurrentIndex - 1;
        if (index < 0) {
            index = 0;
            StopButClick();
        }
        GoToRecord(index, OnError::Drop, RecordMove::Backward);
        PaceTicked(*RewTimer);
    });
}

void TViewer_Form::RRevButClick()
{
    // Nothing is shown here; the first tick shows the next record.
    Reported([this] {
        StartPlaybackTimer(*RevTimer);
        BeginPace(*RevTimer);
        EnterState(ControlState::Playing);
    });
}

void TViewer_Form::LRevButClick()
{
    Reported([this] {
        StartPlaybackTimer(*RewTimer);
        BeginPace(*RewTimer);
        EnterState(ControlState::Playing);
    });
}

void TViewer_Form::StopButClick()
{
    Reported([this] {
        RevTimer->stop();
        RewTimer->stop();
        EnterState(ControlState::Stopped);
    });
}
