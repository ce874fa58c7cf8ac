// The input grid: every input's last frame at once, in step with the records.
// A forward step changes the current record's tile alone; a backward step also
// takes the tile of the record left back to its previous frame; a jump or a
// change of layout refills every tile. Only the current record's own frame
// ever reaches the error box, exactly when the single view would report it.
// Tiles decode on the decoder pool: the window's thread reads the bytes
// through the archive (and, for the current record, its header, whose errors
// are the single view's) and draws each picture when it comes back, unless a
// newer one for the tile is on screen already. Where an error must be
// reported, the current frame is decoded at once, as before.
#include "window/InputGridView.h"
#include "core/InputLookBack.h"
#include "core/RecordText.h"
#include "decode/DecodePool.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/widgets/AutoSizeLabel.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"
#include "window/widgets/PictureWidget.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>

#include <cstring>
#include <iterator>

QWidget *TViewer_Form::PictureArea() const
{
    return GridShown() ? static_cast<QWidget *>(InputGrid_) : Image1;
}

void TViewer_Form::SetGridTiles(int tiles)
{
    if (tiles == 0) {
        if (!GridShown())
            return;
        // Hiding the widget with the focus would pass it on to the input field,
        // where the keys no longer step.
        const bool hadFocus = focusWidget() == InputGrid_;
        Image1->show();
        if (hadFocus)
            Image1->setFocus(Qt::OtherFocusReason);
        InputGrid_->hide();
        GridSettleImage1();
        return;
    }
    if (InputGrid_ == nullptr) {
        InputGrid_ = new InputGrid(Image_Panel);
        Image_Panel->layout()->addWidget(InputGrid_);
        InputGrid_->installEventFilter(this); // the wheel steps over the grid as over the picture
        connect(InputGrid_, &InputGrid::TileDoubleClicked, this,
                [this](int input) { Reported(this, [&] { TileDoubleClick(input); }); });
        connect(InputGrid_, &InputGrid::ResizeSettled, this, &TViewer_Form::GridSharpenTiles);
        Grid_ = std::make_unique<GridFeed>(State_.JpegImage->QuantizesColour());
        connect(Decoders(), &DecodePool::Finished, this, &TViewer_Form::GridTileDecoded);
        ApplyGridLook();
    }
    if (InputGrid_->TileCount() != tiles) {
        for (int input = 1; input <= static_cast<int>(Grid_->Jobs.size()); ++input)
            GridCancelTile(input);
        InputGrid_->SetTileCount(tiles);
        Grid_->Shown.assign(static_cast<std::size_t>(tiles), -1);
        Grid_->Jobs.assign(static_cast<std::size_t>(tiles), GridFeed::TileJobs{});
        Grid_->FrameSizes.assign(static_cast<std::size_t>(tiles), QSize());
    }
    const bool hadFocus = focusWidget() == Image1;
    InputGrid_->show();
    if (hadFocus)
        InputGrid_->setFocus(Qt::OtherFocusReason);
    Image1->hide();
    // Sized now, so the first frames are decoded for the tiles they fill.
    Image_Panel->layout()->activate();
    if (State_.Archive().Count() > 0) {
        // Every tile from the grid's own decoder: JpegImage and the error box stay
        // with the records the single view showed.
        const std::vector<std::int64_t> found =
            LastRecordsOfInputs(InputsIn(State_.Archive()), State_.CurrentIndex, tiles);
        for (int input = 1; input <= tiles; ++input)
            GridFillTile(input, found[static_cast<std::size_t>(input - 1)]);
    } else {
        GridClear();
    }
    for (int input = 1; input <= tiles; ++input)
        InputGrid_->Tile(input)->SetCurrent(State_.Archive().Count() > 0 &&
                                            input == State_.CurrentRecord.InputNo());
}

void TViewer_Form::GridFollowRecord(RecordMove move)
{
    if (!GridShown())
        return;
    const std::int64_t index = State_.CurrentIndex;
    const int current = State_.CurrentRecord.InputNo();
    const int tiles = InputGrid_->TileCount();
    // The current record's own tile is drawn by ShowCurrentImage.
    if (move == RecordMove::Jump) {
        // Frames on their way to the old places are called off: every tile's
        // job goes to the pool at once.
        const std::vector<std::int64_t> found = LastRecordsOfInputs(InputsIn(State_.Archive()), index, tiles);
        for (int input = 1; input <= tiles; ++input)
            if (input != current && Grid_->Shown[static_cast<std::size_t>(input - 1)] !=
                                        found[static_cast<std::size_t>(input - 1)])
                GridCancelTile(input);
        for (int input = 1; input <= tiles; ++input)
            if (input != current)
                GridFillTile(input, found[static_cast<std::size_t>(input - 1)]);
    } else {
        // A step back widens the look-back by its oldest record: an input with
        // no frame may have one there.
        const std::int64_t oldest = index - (kLookBackRecords - 1);
        if (move == RecordMove::Backward && oldest >= 0) {
            const std::int32_t input = InputsIn(State_.Archive())(oldest);
            if (input >= 1 && input <= tiles && input != current &&
                Grid_->Shown[static_cast<std::size_t>(input - 1)] < 0)
                GridFillTile(input, oldest);
        }
        for (int input = 1; input <= tiles; ++input) {
            const std::int64_t shown = Grid_->Shown[static_cast<std::size_t>(input - 1)];
            if (input == current || shown < 0)
                continue;
            if (shown > index) // stepped back past it: the input's previous record
                GridFillTile(input, LastRecordOfInput(InputsIn(State_.Archive()), index, input));
            else if (!WithinLookBack(shown, index))
                GridFillTile(input, -1);
        }
    }
    for (int input = 1; input <= tiles; ++input)
        InputGrid_->Tile(input)->SetCurrent(input == current);
    if (!FilterPasses(State_.CurrentRecord))
        GridDrawPassedBy(); // the display shows nothing of it: its tile is the grid's own
}

DecodePool *TViewer_Form::Decoders()
{
    if (Decoders_ == nullptr)
        Decoders_ = new DecodePool(DecoderThreads_, this);
    return Decoders_;
}

std::int64_t TViewer_Form::GridDrawnRecord(int input) const
{
    if (!Grid_ || input < 1 || input > static_cast<int>(Grid_->Jobs.size()))
        return -1;
    return Grid_->Jobs[static_cast<std::size_t>(input - 1)].drawnIndex;
}

void TViewer_Form::GridCancelTile(int input)
{
    if (!Grid_ || input < 1 || input > static_cast<int>(Grid_->Jobs.size()))
        return;
    GridFeed::TileJobs &jobs = Grid_->Jobs[static_cast<std::size_t>(input - 1)];
    for (auto &[ticket, flight] : jobs.flights)
        flight.cancel.Cancel();
    jobs.flights.clear();
    // Whatever comes back from before now is older than what the tile gets next.
    jobs.drawn = Decoders()->LastTicket();
}

namespace {

// The job of one frame for the grid: its bytes copied, since JpegImage or the
// grid's buffer keeps the read ones.
DecodeJob TileJob(const std::uint8_t *bytes, std::size_t size, const QSize &cover, bool quantizeColour,
                  int input, std::int64_t index)
{
    DecodeJob job;
    job.bytes.resize(size);
    if (size > 0)
        std::memcpy(job.bytes.data(), bytes, size);
    job.options.cover = cover;
    job.options.quantizeColour = quantizeColour;
    job.tag = kGridJobTag | static_cast<std::uint32_t>(input);
    job.record = index;
    return job;
}

// Sends the tile's frame to the pool. A frame of the tile still waiting there
// is replaced in its place, so no tile falls behind its input by more than the
// frame being decoded; one already being decoded is let finish (a few
// milliseconds), which keeps a tile moving even when the pool is busy.
void SubmitTileJob(DecodePool &pool, GridFeed::TileJobs &jobs, DecodeJob job, GridFeed::Flight flight)
{
    flight.cancel = job.cancel;
    if (!jobs.flights.empty()) {
        auto newest = std::prev(jobs.flights.end());
        if (pool.Replace(newest->first, job)) {
            newest->second = std::move(flight);
            return;
        }
    }
    const std::uint64_t ticket = pool.Submit(std::move(job));
    jobs.flights.emplace(ticket, std::move(flight));
}

} // namespace

void TViewer_Form::GridFillTile(int input, std::int64_t index)
{
    InputTile *tile = InputGrid_->Tile(input);
    std::int64_t &shown = Grid_->Shown[static_cast<std::size_t>(input - 1)];
    GridFeed::TileJobs &jobs = Grid_->Jobs[static_cast<std::size_t>(input - 1)];
    if (index < 0) {
        GridCancelTile(input);
        shown = -1;
        jobs.drawnIndex = -1;
        tile->ShowNoFrame();
        return;
    }
    if (shown == index) {
        if (!jobs.flights.empty() && std::prev(jobs.flights.end())->second.index == index)
            return; // on its way
        if (jobs.flights.empty() && jobs.drawnIndex == index && !tile->Failed() && !tile->Picture().isNull())
            return; // already on screen
    }
    shown = index;
    archive::IndexRecord record;
    State_.Archive().Record(index, record);
    try {
        State_.Archive().Frame(index, record, Grid_->Bytes);
    } catch (...) {
        // Not the current record's own frame: never reported, only marked.
        jobs.drawnIndex = -1;
        jobs.failedAt = Decoders()->LastTicket() + 1;
        tile->SetFailed(true);
        return;
    }
    GridFeed::Flight flight;
    flight.record = record;
    flight.index = index;
    SubmitTileJob(*Decoders(), jobs,
                  TileJob(Grid_->Bytes.data(), Grid_->Bytes.size(), InputGrid_->TileSize(),
                          State_.JpegImage->QuantizesColour(), input, index),
                  std::move(flight));
}

void TViewer_Form::GridCurrentShown(std::int64_t index)
{
    if (!GridShown())
        return;
    const archive::IndexRecord &record = State_.CurrentRecord;
    Grid_->Image1Owes = record;
    Grid_->Image1OwesIndex = index;
    const int input = record.InputNo();
    InputTile *tile = InputGrid_->Tile(input);
    if (tile != nullptr)
        Grid_->Shown[static_cast<std::size_t>(input - 1)] = index;
    if (!Grid_->CurrentOnPool) {
        // Decoded at once by the display, where its errors are reported.
        if (tile == nullptr)
            return;
        GridCancelTile(input);
        Grid_->Jobs[static_cast<std::size_t>(input - 1)].drawnIndex = index;
        Grid_->FrameSizes[static_cast<std::size_t>(input - 1)] = {State_.JpegImage->Width(),
                                                                  State_.JpegImage->Height()};
        tile->SwapPicture(Grid_->Spare, TileTimeText(record, index));
        return;
    }
    // The bytes JpegImage holds for export, with their header read; the pixels come from the pool.
    const auto bytes = State_.JpegImage->Bytes();
    GridFeed::Flight flight;
    flight.record = record;
    flight.index = index;
    flight.current = true;
    if (tile == nullptr) {
        // An input without a tile: only to learn whether it decodes, at the smallest size.
        DecodeJob job = TileJob(bytes.data(), bytes.size(), QSize(1, 1), false, input, index);
        job.tag = kGridJobTag | (std::uint64_t{1} << 40);
        flight.cancel = job.cancel;
        Grid_->Untiled.emplace(Decoders()->Submit(std::move(job)), std::move(flight));
        return;
    }
    SubmitTileJob(*Decoders(), Grid_->Jobs[static_cast<std::size_t>(input - 1)],
                  TileJob(bytes.data(), bytes.size(), InputGrid_->TileSize(),
                          State_.JpegImage->QuantizesColour(), input, index),
                  std::move(flight));
}

void TViewer_Form::GridCurrentFailed(std::int64_t index)
{
    if (!GridShown())
        return;
    const int input = State_.CurrentRecord.InputNo();
    InputTile *tile = InputGrid_->Tile(input);
    if (tile == nullptr)
        return;
    Grid_->Shown[static_cast<std::size_t>(input - 1)] = index;
    // A frame still on its way is the tile's last good one: it comes, framed in red.
    GridFeed::TileJobs &jobs = Grid_->Jobs[static_cast<std::size_t>(input - 1)];
    jobs.drawnIndex = -1;
    jobs.failedAt = Decoders()->LastTicket() + 1;
    tile->SetFailed(true);
}

// A frame whose header had passed failed on the pool: the strip marks it
// damaged; while it is still the current record, the form says it failed.
void TViewer_Form::GridPoolFrameFailed(std::int64_t index, const archive::IndexRecord &record)
{
    if (index == State_.CurrentIndex)
        emit FrameFailed(index);
    else
        Timeline_->NoteFailed(index, record);
}

void TViewer_Form::GridTileDecoded(const DecodeResult &result)
{
    if (!Grid_ || (result.tag & (std::uint64_t{0xFF} << 56)) != kGridJobTag)
        return;
    const auto untiled = Grid_->Untiled.find(result.ticket);
    if (untiled != Grid_->Untiled.end()) {
        const GridFeed::Flight flight = untiled->second;
        Grid_->Untiled.erase(untiled);
        if (result.status == DecodeResult::Status::Failed)
            GridPoolFrameFailed(flight.index, flight.record);
        return;
    }
    const int input = static_cast<int>(result.tag & 0xFFFF);
    if (input < 1 || input > static_cast<int>(Grid_->Jobs.size()) || InputGrid_->Tile(input) == nullptr)
        return;
    GridFeed::TileJobs &jobs = Grid_->Jobs[static_cast<std::size_t>(input - 1)];
    const auto found = jobs.flights.find(result.ticket);
    if (found == jobs.flights.end())
        return; // called off
    const GridFeed::Flight flight = found->second;
    jobs.flights.erase(found);
    if (result.status == DecodeResult::Status::Failed && flight.current)
        GridPoolFrameFailed(flight.index, flight.record);
    // A newer frame is on screen already: the tile never goes back.
    if (result.ticket <= jobs.drawn || result.status == DecodeResult::Status::Cancelled)
        return;
    InputTile *tile = InputGrid_->Tile(input);
    if (result.status == DecodeResult::Status::Failed) {
        // The tile keeps what it had, framed in red; the error reaches nobody,
        // as a step's or a tick's would not.
        if (result.ticket < jobs.failedAt)
            return;
        jobs.failedAt = result.ticket;
        jobs.drawnIndex = -1;
        tile->SetFailed(true);
        return;
    }
    jobs.drawn = result.ticket;
    Grid_->FrameSizes[static_cast<std::size_t>(input - 1)] = {result.header.width, result.header.height};
    QImage picture = result.picture;
    tile->SwapPicture(picture, TileTimeText(flight.record, flight.index));
    if (result.ticket < jobs.failedAt)
        tile->SetFailed(true); // a later frame failed: this was the last good one
    else
        jobs.drawnIndex = flight.index;
}

void TViewer_Form::GridDrawPassedBy()
{
    // The filter holds the single view's picture; the grid still shows every input.
    if (!GridShown() || InputGrid_->Tile(State_.CurrentRecord.InputNo()) == nullptr)
        return;
    const int input = State_.CurrentRecord.InputNo();
    Grid_->Shown[static_cast<std::size_t>(input - 1)] = -1; // drawn afresh even when shown already
    GridFillTile(input, State_.CurrentIndex);
}

void TViewer_Form::GridSettleImage1()
{
    if (!Grid_ || !Grid_->Image1Owes)
        return;
    const archive::IndexRecord record = *Grid_->Image1Owes;
    Grid_->Image1Owes.reset();
    try {
        // It decoded a moment ago; its bytes stay where JpegImage has them unless
        // a later frame replaced them, so it is read again.
        State_.Archive().Frame(Grid_->Image1OwesIndex, record, Grid_->Bytes);
        Grid_->Decoder.Load(Grid_->Bytes);
        Grid_->Decoder.Decode(DecodeTarget_);
        Image1->SwapPicture(DecodeTarget_);
        PictureFromHeldFrame_ = false; // the grid's decoder made it
    } catch (...) {
        // The picture then stays as it was; nothing of this reaches the user.
    }
}

namespace {

// The reduction a picture of pictureWidth was decoded at from a frame of frameWidth.
int ReductionOfPicture(int frameWidth, int pictureWidth)
{
    for (const int reduction : {1, 2, 4, 8}) {
        if ((frameWidth + reduction - 1) / reduction == pictureWidth)
            return reduction;
    }
    return 1; // not one of libjpeg's: nothing finer to decode
}

} // namespace

void TViewer_Form::GridSharpenTiles()
{
    if (!GridShown() || !Grid_)
        return;
    const QSize cover = InputGrid_->TileSize();
    for (int input = 1; input <= InputGrid_->TileCount(); ++input) {
        InputTile *tile = InputGrid_->Tile(input);
        const std::int64_t shown = Grid_->Shown[static_cast<std::size_t>(input - 1)];
        const QSize frame = Grid_->FrameSizes[static_cast<std::size_t>(input - 1)];
        if (shown < 0 || tile->Failed() || tile->Picture().isNull() || frame.isEmpty())
            continue;
        const int needed = ReductionToCover(frame.width(), frame.height(), cover.width(), cover.height());
        if (needed >= ReductionOfPicture(frame.width(), tile->Picture().width()))
            continue; // its picture still covers the tile
        try {
            // On the pool, as any tile's frame: JpegImage keeps the current frame's bytes for export.
            GridFeed::Flight flight;
            State_.Archive().Record(shown, flight.record);
            State_.Archive().Frame(shown, flight.record, Grid_->Bytes);
            flight.index = shown;
            SubmitTileJob(*Decoders(), Grid_->Jobs[static_cast<std::size_t>(input - 1)],
                          TileJob(Grid_->Bytes.data(), Grid_->Bytes.size(), cover,
                                  State_.JpegImage->QuantizesColour(), input, shown),
                          std::move(flight));
        } catch (...) {
            // The files changed under it: the tile keeps the picture it has.
        }
    }
}

void TViewer_Form::GridClear()
{
    if (!Grid_)
        return;
    Grid_->Image1Owes.reset();
    Grid_->Shown.assign(Grid_->Shown.size(), -1);
    for (auto &[ticket, flight] : Grid_->Untiled)
        flight.cancel.Cancel();
    Grid_->Untiled.clear();
    for (int input = 1; input <= InputGrid_->TileCount(); ++input) {
        GridCancelTile(input);
        Grid_->Jobs[static_cast<std::size_t>(input - 1)].drawnIndex = -1;
        InputGrid_->Tile(input)->ShowNoFrame();
        InputGrid_->Tile(input)->SetCurrent(false);
    }
}

void TViewer_Form::TileDoubleClick(int input)
{
    // What the user gets by choosing "Один кадр", checking the box and typing
    // the input by hand, the change rule running as usual ...
    const std::int64_t shown = Grid_->Shown[static_cast<std::size_t>(input - 1)];
    findChild<QAction *>(QStringLiteral("GridSingleItem"))->setChecked(true);
    SetGridTiles(0);
    FiltrCB->setChecked(true);
    InputEd->setText(QString::number(input));
    // ... and then the input's frame at the current record, as the filter would
    // have held it: picture, time label and the bytes export writes.
    if (shown < 0 || State_.FilterInput != input)
        return;
    ArchiveState &s = State_;
    archive::IndexRecord record;
    s.Archive().Record(shown, record);
    try {
        s.Archive().Frame(shown, record, s.FrameBuffer);
        LoadAndDrawFrame();
        NoteShownRecord(shown);
        SetAutoSizedText(*Label2, RecordText(record, Formats_));
    } catch (...) {
        // Not a step of the single view: a bad frame is left as the tile showed it.
    }
}
