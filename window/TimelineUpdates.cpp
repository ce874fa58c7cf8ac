// What the window tells the time strip: the archive, each record gone to, the
// filter and frames that failed to show. Run by the form's signals (Notices.cpp),
// and calling nothing of the form back.
#include "core/TimelineSummary.h"
#include "window/Unit1.h"
#include "window/widgets/TimeLine.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>

void TViewer_Form::TimelineFilterChanged()
{
    Timeline_->SetFilter(FiltrCB->isChecked(), State_.FilterInput);
}

void TViewer_Form::TimelineArchiveChanged()
{
    Timeline_->SetArchive(State_.IndStream.isOpen() ? &State_.Archive() : nullptr);
    std::vector<TimeLine::PairStart> starts;
    if (State_.Folder) {
        for (std::size_t pair = 0; pair < State_.PairFirstStamps.size(); ++pair) {
            if (const std::optional<std::int64_t> key = State_.PairFirstStamps[pair])
                starts.push_back(
                    {*key,
                     QFileInfo(QFile::decodeName(State_.Folder->DataFileName(pair).c_str())).fileName()});
        }
    }
    Timeline_->SetPairStarts(std::move(starts));
    TimelineFollow();
}

void TViewer_Form::TimelineFollow()
{
    Timeline_->CheckFiles();
    Timeline_->SetCurrent(State_.IndStream.isOpen() ? FrameTimeKey(State_.CurrentRecord.FrameTime())
                                                    : std::nullopt);
}

void TViewer_Form::TimelineFrameFailed(std::int64_t index)
{
    Timeline_->NoteFailed(index, State_.CurrentRecord);
}
