// The one place that ties the followers of the current record to what the
// form announces: the grid of inputs and the time strip act on the form's
// signals, so neither the display nor the navigation ever calls them.
#include "window/Unit1.h"

#include <QCheckBox>
#include <QLineEdit>

void TViewer_Form::SetUpNotices()
{
    // The grid first, then the strip, as each record is reached.
    connect(this, &TViewer_Form::RecordReached, this,
            [this](std::int64_t, RecordMove move) { GridFollowRecord(move); });
    connect(this, &TViewer_Form::RecordReached, this, &TViewer_Form::TimelineFollow);
    connect(this, &TViewer_Form::FrameShown, this, &TViewer_Form::GridCurrentShown);
    connect(this, &TViewer_Form::FrameFailed, this, &TViewer_Form::GridCurrentFailed);
    connect(this, &TViewer_Form::FrameFailed, this, &TViewer_Form::TimelineFrameFailed);
    connect(this, &TViewer_Form::ArchiveClosed, this, &TViewer_Form::TimelineArchiveChanged);
    connect(this, &TViewer_Form::ArchiveOpened, this, &TViewer_Form::TimelineArchiveChanged);
    connect(this, &TViewer_Form::FilterChanged, this, &TViewer_Form::TimelineFilterChanged);

    // Connected after the change rule, so FilterInput is already the field's number.
    connect(FiltrCB, &QCheckBox::toggled, this, [this] { emit FilterChanged(); });
    connect(InputEd, &QLineEdit::textChanged, this, [this] { emit FilterChanged(); });
}
