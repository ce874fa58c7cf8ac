// Showing the record held in CurrentRecord: bar, offset, filter, frame, time.
#include "core/BarMapping.h"
#include "window/Unit1.h"
#include "window/widgets/AutoSizeLabel.h"
#include "window/widgets/PictureWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

void TViewer_Form::ShowCurrentImage()
{
    ArchiveState &s = State_;
    const archive::IndexRecord &record = s.CurrentRecord;

    const BarRange bar = BarRangeFor(s.DatStream.size(), record.DatOffset());
    // A range of 0..0 would make the bar a busy indicator; 0..1 at 0 looks empty, as it should.
    PB1->setRange(0, std::max(bar.maximum, 1));
    PB1->setValue(bar.value);
    SetAutoSizedText(*Label1,
                     QStringLiteral("Смещение в DAT файле = ") + QString::number(record.DatOffset()));

    if (FiltrCB->isChecked() && record.InputNo() != s.FilterInput) {
        GridDrawPassedBy();
        return;
    }

    try {
        if (GridShown()) {
            GridDrawCurrent();
        } else {
            // Read into the spare buffer: a failed read leaves the held frame's bytes as they were.
            archive::ReadFrame(s.DatStream, record, s.FrameBuffer);
            // Swapped in, not copied; from here on the new bytes are held even if they fail to decode.
            s.JpegImage->Load(s.FrameBuffer);
            // One libjpeg pass, header and pixels, into the spare image: the shown picture stays whole.
            s.JpegImage->Decode(DecodeTarget_);
            Image1->SwapPicture(DecodeTarget_);
        }
    } catch (...) {
        TimelineFrameFailed(); // the strip marks the frame damaged; the error goes on as before
        throw;
    }

    SetAutoSizedText(*Label2, QStringLiteral("Время ") + FrameTimeText(record.FrameTime(), Formats_) +
                                  QStringLiteral(" Система ") + QString::number(record.SystemNo()) +
                                  QStringLiteral(" : ") + QStringLiteral("Вход") + QStringLiteral(" ") +
                                  QString::number(record.InputNo()));
}
