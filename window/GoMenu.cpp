// The menu "Переход": going to a time.
#include "core/RecordCursor.h"
#include "core/TimeSearch.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/GoToTimeDialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QProgressBar>

void TViewer_Form::GoToTimeItemClick()
{
    Reported(this, [this] {
        // As the bar: only with an archive open and not playing.
        if (!PB1->isEnabled())
            return;
        if (RecordCursor(State_.Archive()).Count() <= 0)
            return;
        const std::int64_t count = RecordCursor(State_.Archive()).Count();
        const GoodStampRange recorded = FindGoodStampRange(State_.Archive(), count, kFilterLookahead);
        GoToTimeDialog_->Prepare(PrefillKey(), Formats_, recorded.first, recorded.last);
        if (GoToTimeDialog_->exec() != QDialog::Accepted)
            return;
        GoToTime(GoToTimeDialog_->ChosenKey());
    });
}

std::int64_t TViewer_Form::PrefillKey() const
{
    if (const auto current = FrameTimeKey(State_.CurrentRecord.FrameTime()))
        return *current;
    archive::IndexRecord first;
    State_.Archive().Record(0, first);
    if (const auto key = FrameTimeKey(first.FrameTime()))
        return *key;
    return TimeKeyOf(QDateTime(QDate::currentDate(), QTime(0, 0), Qt::UTC));
}

void TViewer_Form::GoToTime(std::int64_t key)
{
    const std::optional<std::int32_t> input =
        FiltrCB->isChecked() ? std::optional<std::int32_t>(State_.FilterInput) : std::nullopt;
    // Shown as a click on the bar shows a record: errors go to the box.
    if (const std::optional<std::int64_t> found = RecordCursor(State_.Archive()).AtTime(key, input))
        GoToRecord(*found, OnError::Report);
}
