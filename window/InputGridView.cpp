// The input grid: every input's last frame at once, in step with the records.
// A forward step changes the current record's tile alone; a backward step also
// takes the tile of the record left back to its previous frame; a jump or a
// change of layout refills every tile. Only the current record's own frame
// ever reaches the error box, exactly when the single view would report it.
#include "window/InputGridView.h"
#include "core/InputLookBack.h"
#include "core/RecordText.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/widgets/AutoSizeLabel.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"
#include "window/widgets/PictureWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>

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
        ApplyGridLook();
    }
    if (InputGrid_->TileCount() != tiles) {
        InputGrid_->SetTileCount(tiles);
        Grid_->Shown.assign(static_cast<std::size_t>(tiles), -1);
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
        const std::vector<std::int64_t> found = LastRecordsOfInputs(InputsIn(State_.Archive()), index, tiles);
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

void TViewer_Form::GridFillTile(int input, std::int64_t index)
{
    InputTile *tile = InputGrid_->Tile(input);
    std::int64_t &shown = Grid_->Shown[static_cast<std::size_t>(input - 1)];
    if (index < 0) {
        shown = -1;
        tile->ShowNoFrame();
        return;
    }
    if (shown == index && !tile->Failed() && !tile->Picture().isNull())
        return; // already on screen
    shown = index;
    archive::IndexRecord record;
    State_.Archive().Record(index, record);
    try {
        State_.Archive().Frame(index, record, Grid_->Bytes);
        Grid_->Decoder.Load(Grid_->Bytes);
        const QSize cover = InputGrid_->TileSize();
        Grid_->Decoder.DecodeToCover(Grid_->Spare, cover.width(), cover.height());
    } catch (...) {
        // Not the current record's own frame: never reported, only marked.
        tile->SetFailed(true);
        return;
    }
    Grid_->FrameSizes[static_cast<std::size_t>(input - 1)] = {Grid_->Decoder.Width(),
                                                              Grid_->Decoder.Height()};
    tile->SwapPicture(Grid_->Spare, TileTimeText(record, index));
}

void TViewer_Form::GridCurrentShown(std::int64_t index)
{
    if (!GridShown())
        return;
    const archive::IndexRecord &record = State_.CurrentRecord;
    Grid_->Image1Owes = record;
    Grid_->Image1OwesIndex = index;
    InputTile *tile = InputGrid_->Tile(record.InputNo());
    if (tile == nullptr)
        return;
    Grid_->Shown[static_cast<std::size_t>(record.InputNo() - 1)] = index;
    Grid_->FrameSizes[static_cast<std::size_t>(record.InputNo() - 1)] = {State_.JpegImage->Width(),
                                                                         State_.JpegImage->Height()};
    tile->SwapPicture(Grid_->Spare, TileTimeText(record, index));
}

void TViewer_Form::GridCurrentFailed(std::int64_t index)
{
    if (!GridShown())
        return;
    InputTile *tile = InputGrid_->Tile(State_.CurrentRecord.InputNo());
    if (tile == nullptr)
        return;
    Grid_->Shown[static_cast<std::size_t>(State_.CurrentRecord.InputNo() - 1)] = index;
    tile->SetFailed(true);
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
            // With the grid's own decoder: JpegImage keeps the current frame's bytes for export.
            archive::IndexRecord record;
            State_.Archive().Record(shown, record);
            State_.Archive().Frame(shown, record, Grid_->Bytes);
            Grid_->Decoder.Load(Grid_->Bytes);
            Grid_->Decoder.DecodeToCover(Grid_->Spare, cover.width(), cover.height());
            tile->SwapPicture(Grid_->Spare, RecordTimeOrNothing(record.FrameTime(), Formats_));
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
    for (int input = 1; input <= InputGrid_->TileCount(); ++input) {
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
