// Stepping, winding, bar jumps and the ticks of playback.
#include "core/RecordCursor.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QProgressBar>

#include <cmath>

void TViewer_Form::GoToRecord(std::int64_t index, OnError policy, RecordMove move)
{
    State_.CurrentIndex = index;
    // Reading the record is deliberately outside any guard; it never throws.
    State_.Archive().Record(State_.CurrentIndex, State_.CurrentRecord);
    // A recording's other pairs are measured again now and then (the last one at every step):
    // a thousand pairs measured at every step would slow playback down.
    if (State_.Folder && (!FolderMeasured_.isValid() || FolderMeasured_.elapsed() >= kFolderMeasureMs)) {
        State_.Folder->Refresh();
        FolderMeasured_.start();
    }
    // Told before the frame is shown: the grid's other tiles, the strip's line.
    const std::int64_t records = State_.Archive().Count();
    if (records > KnownRecords_)
        emit ArchiveGrown();
    KnownRecords_ = records;
    emit RecordReached(index, move);
    if (policy == OnError::Report) {
        Reported(this, [this] { ShowCurrentImage(); });
        return;
    }
    DropsErrors_ = true;
    try {
        ShowCurrentImage();
        DropsErrors_ = false;
    } catch (...) {
        DropsErrors_ = false;
        // A bad frame while stepping or playing is skipped silently; the
        // picture and time label stay on the last frame drawn.
    }
}

void TViewer_Form::LRewButClick()
{
    Reported(this, [this] {
        if (const std::optional<std::int64_t> index = RecordCursor(State_.Archive()).First())
            GoToRecord(*index, OnError::Report);
    });
}

void TViewer_Form::L1ButClick()
{
    Reported(this, [this] {
        if (const std::optional<std::int64_t> index =
                RecordCursor(State_.Archive()).StepBack(State_.CurrentIndex))
            GoToRecord(*index, OnError::Drop, RecordMove::Backward);
    });
}

void TViewer_Form::R1ButClick()
{
    Reported(this, [this] {
        if (const std::optional<std::int64_t> index =
                RecordCursor(State_.Archive()).StepOn(State_.CurrentIndex))
            GoToRecord(*index, OnError::Drop, RecordMove::Forward);
    });
}

void TViewer_Form::RRewButClick()
{
    Reported(this, [this] {
        if (const std::optional<std::int64_t> index = RecordCursor(State_.Archive()).Last())
            GoToRecord(*index, OnError::Drop);
    });
}

void TViewer_Form::PB1MouseDown(QMouseEvent *event)
{
    Reported(this, [this, event] {
        // Qt still hands presses on a disabled widget to its event filters, and
        // the bar is disabled while playing.
        if (!PB1->isEnabled())
            return;
        const RecordCursor cursor(State_.Archive());
        if (const std::optional<std::int64_t> index =
                cursor.AtBarClick(std::floor(event->position().x()), PB1->width()))
            GoToRecord(*index, OnError::Report);
    });
}

void TViewer_Form::PlaybackStep(int direction)
{
    if (direction > 0)
        RevTimerTimer();
    else
        RewTimerTimer();
}

void TViewer_Form::RevTimerTimer()
{
    Reported(this, [this] {
        const std::optional<TickTarget> target =
            RecordCursor(State_.Archive()).Tick(State_.CurrentIndex, Playback::kForward);
        if (!target) {
            // The index shrank below one whole record while playing: nothing is left to play.
            if (Playback_->IsRunning(Playback::kForward))
                StopButClick();
            return;
        }
        if (target->stops)
            StopButClick(); // before the read: the end record is shown once more, stopped
        GoToRecord(target->index, OnError::Drop, RecordMove::Forward);
        PaintNow();
        Playback_->Ticked(Playback::kForward);
    });
}

void TViewer_Form::RewTimerTimer()
{
    Reported(this, [this] {
        const std::optional<TickTarget> target =
            RecordCursor(State_.Archive()).Tick(State_.CurrentIndex, Playback::kBackward);
        if (!target) {
            if (Playback_->IsRunning(Playback::kBackward))
                StopButClick();
            return;
        }
        if (target->stops)
            StopButClick();
        GoToRecord(target->index, OnError::Drop, RecordMove::Backward);
        PaintNow();
        Playback_->Ticked(Playback::kBackward);
    });
}

void TViewer_Form::PaintNow()
{
    // The record a tick reached is on screen before the next tick, painted in
    // one pass with its labels while the decoded frame is still in the cache.
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

std::optional<Playback::StepStamps> TViewer_Form::PendingTickStamps(int direction) const
{
    const std::optional<double> next =
        RecordCursor(State_.Archive()).NextStamp(State_.CurrentIndex, direction);
    if (!next)
        return std::nullopt;
    return Playback::StepStamps{State_.CurrentRecord.FrameTime(), *next};
}

// Nothing is shown on starting; the first tick shows the next record.
void TViewer_Form::RRevButClick()
{
    Reported(this, [this] { Playback_->Start(Playback::kForward); });
}

void TViewer_Form::LRevButClick()
{
    Reported(this, [this] { Playback_->Start(Playback::kBackward); });
}

void TViewer_Form::StopButClick()
{
    Reported(this, [this] { Playback_->Stop(); });
}

void TViewer_Form::SetPaceClock(std::function<double()> clock)
{
    Playback_->SetClock(std::move(clock));
}
