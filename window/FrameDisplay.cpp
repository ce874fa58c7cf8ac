// Showing the record held in CurrentRecord: bar, offset, filter, frame, time.
#include "core/BarMapping.h"
#include "core/RecordText.h"
#include "window/InputGridView.h"
#include "window/Unit1.h"
#include "window/widgets/AutoSizeLabel.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/PictureWidget.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

void TViewer_Form::ShowCurrentImage()
{
    ArchiveState &s = State_;
    const archive::IndexRecord &record = s.CurrentRecord;

    if (s.Folder) {
        ShowPlaceInRecording();
    } else {
        const BarRange bar = BarRangeFor(s.DatStream.size(), record.DatOffset());
        // A range of 0..0 would make the bar a busy indicator; 0..1 at 0 looks empty, as it should.
        PB1->setRange(0, std::max(bar.maximum, 1));
        PB1->setValue(bar.value);
        SetAutoSizedText(*Label1,
                         QStringLiteral("Смещение в DAT файле = ") + QString::number(record.DatOffset()));
    }

    if (!FilterPasses(record))
        return; // the grid draws the record's tile from its own decoder

    try {
        // Read into the spare buffer: a failed read leaves the held frame's bytes as they were.
        s.Archive().Frame(s.CurrentIndex, record, s.FrameBuffer);
        if (GridShown()) {
            // The single view's steps, decoded at the tile's reduction: the same
            // bytes held for export, the same errors. An input without a tile is
            // still decoded, so its errors are those of the single view.
            PictureFromHeldFrame_ = false; // JpegImage's next frame goes to a tile, not to Image1
            s.JpegImage->Load(s.FrameBuffer);
            // A step or tick drops its errors: the header is read here (a frame
            // that is no JPEG fails now), the pixels come from the pool.
            Grid_->CurrentOnPool = DropsErrors_;
            if (Grid_->CurrentOnPool) {
                const auto bytes = s.JpegImage->Bytes();
                ReadJpegHeader(bytes.data(), bytes.size());
            } else {
                const QSize cover = InputGrid_->TileSize();
                s.JpegImage->DecodeToCover(Grid_->Spare, cover.width(), cover.height());
            }
        } else {
            LoadAndDrawFrame();
        }
    } catch (...) {
        emit FrameFailed(s.CurrentIndex); // the strip marks the frame damaged; the error goes on as before
        throw;
    }
    emit FrameShown(s.CurrentIndex);

    SetAutoSizedText(*Label2, RecordText(record, Formats_));
}

void TViewer_Form::ShowPlaceInRecording()
{
    const archive::FolderArchive &folder = *State_.Folder;
    const archive::IndexRecord &record = State_.CurrentRecord;
    const std::size_t pair = std::min(folder.PairOf(State_.CurrentIndex), folder.PairCount() - 1);
    // The data files laid end to end; an offset outside its own file stays within that file's stretch.
    const std::int64_t within = std::clamp<std::int64_t>(record.DatOffset(), 0, folder.DataSize(pair));
    const BarRange bar = BarRangeFor(folder.DataTotal(), folder.DataBefore(pair) + within);
    PB1->setRange(0, std::max(bar.maximum, 1));
    PB1->setValue(bar.value);
    const QString name = QFileInfo(QFile::decodeName(folder.DataFileName(pair).c_str())).fileName();
    SetAutoSizedText(*Label1, QStringLiteral("Смещение в DAT файле ") + name + QStringLiteral(" = ") +
                                  QString::number(record.DatOffset()));
}

bool TViewer_Form::GridShown() const
{
    return InputGrid_ != nullptr && !InputGrid_->isHidden();
}

void TViewer_Form::LoadAndDrawFrame()
{
    ArchiveState &s = State_;
    // When Image1 shows the frame JpegImage holds, loading hands those bytes to
    // FrameBuffer, and the new frame is decoded over the shown picture: one
    // picture's memory stays in the cache instead of two taking turns.
    const bool overShown = PictureFromHeldFrame_ && !Image1->Picture().isNull();
    PictureFromHeldFrame_ = false;
    // Swapped in, not copied; from here on the new bytes are held even if they fail to decode.
    s.JpegImage->Load(s.FrameBuffer);
    if (!overShown) {
        // One libjpeg pass, header and pixels, into the spare image: the shown picture stays whole.
        s.JpegImage->Decode(DecodeTarget_);
        Image1->SwapPicture(DecodeTarget_);
        PictureFromHeldFrame_ = true;
        return;
    }
    QImage picture;
    Image1->SwapPicture(picture);                // taken out to decode into; nothing paints before it is back
    const qint64 untouched = picture.cacheKey(); // changes once the decoder writes to it
    try {
        s.JpegImage->Decode(picture);
    } catch (...) {
        if (picture.cacheKey() == untouched) { // failed before any pixel was written
            Image1->SwapPicture(picture);
            throw;
        }
        // The same bytes with the same settings give the same pixels: the
        // picture is again exactly what was shown. The error stays the decoder's.
        try {
            if (!Redecoder_)
                Redecoder_ = std::make_unique<JpegImage>(s.JpegImage->QuantizesColour());
            Redecoder_->Load(s.FrameBuffer);
            Redecoder_->Decode(picture);
        } catch (...) {
            picture = QImage(); // it decoded before; only memory running out gets here
        }
        Image1->SwapPicture(picture);
        throw;
    }
    Image1->SwapPicture(picture);
    PictureFromHeldFrame_ = true;
}
