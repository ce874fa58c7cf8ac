// The time strip under the picture: the menu item that shows it, and a click
// on it, which goes to a time as the go-to-time dialog does.
#include "window/widgets/TimeLine.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>

void TViewer_Form::SetUpTimeline()
{
    connect(TimelineItem, &QAction::toggled, Timeline_, &QWidget::setVisible);
    connect(Timeline_, &TimeLine::TimeClicked, this, &TViewer_Form::TimelineClicked);
}

void TViewer_Form::TimelineClicked(std::int64_t key)
{
    Reported(this, [this, key] {
        // As the bar: only with an archive open and not playing.
        if (!PB1->isEnabled())
            return;
        GoToTime(key);
    });
}
