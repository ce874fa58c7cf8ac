// The time strip under the picture: the menu item that shows it, and what
// the window tells it (the archive, each record gone to, the filter, frames
// that failed to show). A click on it goes to a time as the go-to-time dialog does.
#include "window/widgets/TimeLine.h"
#include "core/TimelineSummary.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>

void TViewer_Form::SetUpTimeline()
{
    connect(TimelineItem, &QAction::toggled, Timeline_, &QWidget::setVisible);
    connect(Timeline_, &TimeLine::TimeClicked, this, &TViewer_Form::TimelineClicked);
    connect(FiltrCB, &QCheckBox::toggled, this, &TViewer_Form::TimelineFilterChanged);
    // Connected after the change rule, so FilterInput is already the field's number.
    connect(InputEd, &QLineEdit::textChanged, this, &TViewer_Form::TimelineFilterChanged);
}

void TViewer_Form::TimelineClicked(std::int64_t key)
{
    Reported([this, key] {
        // As the bar: only with an archive open and not playing.
        if (!PB1->isEnabled())
            return;
        GoToTime(key);
    });
}

void TViewer_Form::TimelineFilterChanged()
{
    Timeline_->SetFilter(FiltrCB->isChecked(), State_.FilterInput);
}

void TViewer_Form::TimelineArchiveChanged()
{
    Timeline_->SetArchive(State_.IndStream.isOpen() ? &State_.IndStream : nullptr, &State_.DatStream);
    TimelineFollow();
}

void TViewer_Form::TimelineFollow()
{
    Timeline_->CheckFiles();
    Timeline_->SetCurrent(State_.IndStream.isOpen() ? timeline::StampKey(State_.CurrentRecord.FrameTime())
                                                    : std::nullopt);
}

void TViewer_Form::TimelineFrameFailed()
{
    Timeline_->NoteFailed(State_.CurrentIndex, State_.CurrentRecord);
}
