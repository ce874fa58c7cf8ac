// Looking closely: zoom and pan, proportions, levels, the record line, full
// screen and help. All of it sits beside the window's own behaviour: unused,
// nothing on screen differs.
#include "window/LookClosely.h"
#include "core/RecordLine.h"
#include "core/RecordText.h"
#include "window/Unit1.h"
#include "window/dialogs/HelpDialogs.h"
#include "window/dialogs/LevelsDialog.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"
#include "window/widgets/PictureWidget.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSignalBlocker>

namespace {

// One row of the proportions menu. The name becomes the item's object name through fromLatin1, so
// it has to stay plain Latin; the caption goes through fromUtf8 and may hold Cyrillic.
struct AspectChoice {
    const char *name;
    const char *caption;
    Aspect aspect;
};

// Menu items appear in the order of these rows. The Stretch row is the one checked at start.
constexpr AspectChoice kAspectChoices[] = {
    {"AspectStretchItem", "Растянуть на окно", Aspect::Stretch},
    {"AspectFrameItem", "Как в кадре", Aspect::Frame},
    {"Aspect43Item", "4:3", Aspect::FourThree},
    {"Aspect169Item", "16:9", Aspect::SixteenNine},
};

} // namespace

// Has to run once ViewMenu and Image1 exist, and before CreateHelpMenu or any other method here,
// since they all use Look_ without testing it for null.
void TViewer_Form::CreateLookMenus()
{
    Look_ = std::make_unique<LookClosely>();
    LookClosely &look = *Look_;

    look.ZoomMenu = ViewMenu->addMenu(QStringLiteral("Масштаб"));
    look.ZoomMenu->setObjectName(QStringLiteral("ZoomMenu"));
    look.ZoomMenu->menuAction()->setObjectName(QStringLiteral("ZoomMenuAction"));
    // Takes a list of keys so that one item can answer to several shortcuts. It captures by
    // reference, so it must not be kept beyond this function.
    const auto addZoom = [&](const char *name, const char *caption, const QList<QKeySequence> &keys,
                             void (TViewer_Form::*zoom)()) {
        QAction *item = look.ZoomMenu->addAction(QString::fromUtf8(caption));
        item->setObjectName(QString::fromLatin1(name));
        item->setShortcuts(keys);
        connect(item, &QAction::triggered, this, zoom);
        return item;
    };
    look.ZoomFitItem = addZoom("ZoomFitItem", "По размеру окна", {QKeySequence(Qt::CTRL | Qt::Key_0)},
                               &TViewer_Form::ZoomFitClick);
    look.ZoomFitItem->setCheckable(true);
    look.ZoomFitItem->setChecked(true);
    addZoom("Zoom1Item", "1:1", {QKeySequence(Qt::CTRL | Qt::Key_1)}, &TViewer_Form::Zoom1Click);
    // Ctrl+= as well: on most keyboards "+" needs Shift.
    addZoom("ZoomInItem", "Крупнее",
            {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
            &TViewer_Form::ZoomInClick);
    addZoom("ZoomOutItem", "Мельче", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &TViewer_Form::ZoomOutClick);
    // The check mark follows Image1's view alone; the tiles' views are not connected to it.
    connect(Image1, &PictureWidget::ViewChanged, this,
            [this] { Look_->ZoomFitItem->setChecked(Image1->View().Fitted()); });

    look.AspectMenu = ViewMenu->addMenu(QStringLiteral("Пропорции"));
    look.AspectMenu->setObjectName(QStringLiteral("AspectMenu"));
    look.AspectMenu->menuAction()->setObjectName(QStringLiteral("AspectMenuAction"));
    auto *aspects = new QActionGroup(look.AspectMenu);
    aspects->setObjectName(QStringLiteral("AspectGroup"));
    aspects->setExclusive(true);
    for (const AspectChoice &choice : kAspectChoices) {
        QAction *item = look.AspectMenu->addAction(QString::fromUtf8(choice.caption));
        item->setObjectName(QString::fromLatin1(choice.name));
        item->setCheckable(true);
        // Checking the item from code does not emit triggered, so building the menu never runs
        // ChooseAspect.
        item->setChecked(choice.aspect == Aspect::Stretch);
        aspects->addAction(item);
        const Aspect aspect = choice.aspect;
        connect(item, &QAction::triggered, this, [this, aspect] { ChooseAspect(aspect); });
    }

    look.LevelsItem = ViewMenu->addAction(QStringLiteral("Яркость и контраст…"));
    look.LevelsItem->setObjectName(QStringLiteral("LevelsItem"));
    // Made once and owned by the window. Choosing the item again shows the same dialog, with
    // whatever it was left holding.
    look.LevelsDialog_ = new LevelsDialog(this);
    connect(look.LevelsItem, &QAction::triggered, this, [this] {
        Look_->LevelsDialog_->show();
        Look_->LevelsDialog_->raise();
        Look_->LevelsDialog_->activateWindow();
    });
    connect(look.LevelsDialog_, &LevelsDialog::LevelsChanged, this, &TViewer_Form::ChooseLevels);

    look.RecordInfoItem = ViewMenu->addAction(QStringLiteral("Номер записи и миллисекунды"));
    look.RecordInfoItem->setObjectName(QStringLiteral("RecordInfoItem"));
    look.RecordInfoItem->setCheckable(true);
    // The index is noted even while the record line is switched off, so switching it on can show
    // the line at once without waiting for another frame.
    connect(this, &TViewer_Form::FrameShown, this, &TViewer_Form::NoteShownRecord);
    connect(look.RecordInfoItem, &QAction::toggled, this, [this] {
        UpdateRecordLine();
        RecaptionTiles();
    });

    look.FullScreenItem = ViewMenu->addAction(QStringLiteral("Во весь экран"));
    look.FullScreenItem->setObjectName(QStringLiteral("FullScreenItem"));
    look.FullScreenItem->setCheckable(true);
    look.FullScreenItem->setShortcut(QKeySequence(Qt::Key_F11));
    connect(look.FullScreenItem, &QAction::toggled, this, &TViewer_Form::SetFullScreen);
    look.LeaveFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    look.LeaveFullScreen->setObjectName(QStringLiteral("LeaveFullScreenShortcut"));
    // Escape is claimed only in full screen; at other times the key stays free for whatever has
    // the focus.
    look.LeaveFullScreen->setEnabled(false);
    // Unchecking the item emits toggled, which runs SetFullScreen(false), so Escape and the menu
    // leave full screen by the same path.
    connect(look.LeaveFullScreen, &QShortcut::activated, this,
            [this] { Look_->FullScreenItem->setChecked(false); });
}

void TViewer_Form::CreateHelpMenu()
{
    LookClosely &look = *Look_;
    look.HelpMenu = MainMenu1->addMenu(QStringLiteral("Справка"));
    look.HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    look.HelpMenu->menuAction()->setObjectName(QStringLiteral("HelpMenuAction"));
    QAction *keys = look.HelpMenu->addAction(QStringLiteral("Клавиши и мышь…"));
    keys->setObjectName(QStringLiteral("KeysItem"));
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    look.KeysDialog_ = new KeysDialog(this);
    connect(keys, &QAction::triggered, this, [this] {
        // Filled anew from the window at each opening, before it is shown.
        Look_->KeysDialog_->Fill(*this);
        Look_->KeysDialog_->show();
        Look_->KeysDialog_->raise();
    });
    QAction *about = look.HelpMenu->addAction(QStringLiteral("О программе…"));
    about->setObjectName(QStringLiteral("AboutItem"));
    look.AboutDialog_ = new AboutDialog(this);
    connect(about, &QAction::triggered, this, [this] {
        Look_->AboutDialog_->show();
        Look_->AboutDialog_->raise();
    });
}

namespace {

// isHidden tells whether the grid itself was hidden, not whether it can be seen now. A grid inside
// a window that is not on screen therefore still counts as the chosen view, which isVisible would
// deny.
bool Visible(const InputGrid *grid)
{
    return grid != nullptr && !grid->isHidden();
}

} // namespace

// Null means either that the single view is in use or that the archive is empty. The zoom handlers
// tell the two apart by asking Visible again: with the grid up and no tile they leave Image1
// alone.
InputTile *TViewer_Form::CurrentTile() const
{
    if (!Visible(InputGrid_) || State_.Archive().Count() == 0)
        return nullptr;
    return InputGrid_->Tile(State_.CurrentRecord.InputNo());
}

// Unlike the other zoom commands, this one acts on Image1 and on every tile, not just the current
// one.
void TViewer_Form::ZoomFitClick()
{
    Image1->ZoomFit();
    if (Visible(InputGrid_))
        for (int input = 1; input <= InputGrid_->TileCount(); ++input)
            InputGrid_->Tile(input)->ZoomFit();
    // The click has already toggled the checkable item, so choosing it while it was checked would
    // leave it unchecked. It is set again whatever the views did.
    Look_->ZoomFitItem->setChecked(true);
}

void TViewer_Form::Zoom1Click()
{
    if (InputTile *tile = CurrentTile())
        tile->Zoom1();
    else if (!Visible(InputGrid_))
        Image1->Zoom1();
    // Read from Image1 even when a tile took the zoom, so the mark keeps describing the single
    // view.
    Look_->ZoomFitItem->setChecked(Image1->View().Fitted());
}

void TViewer_Form::ZoomInClick()
{
    if (InputTile *tile = CurrentTile())
        tile->ZoomIn();
    else if (!Visible(InputGrid_))
        Image1->ZoomIn();
    Look_->ZoomFitItem->setChecked(Image1->View().Fitted());
}

void TViewer_Form::ZoomOutClick()
{
    if (InputTile *tile = CurrentTile())
        tile->ZoomOut();
    else if (!Visible(InputGrid_))
        Image1->ZoomOut();
    Look_->ZoomFitItem->setChecked(Image1->View().Fitted());
}

// The choice is kept in Look_ as well as applied, because ApplyGridLook reads it from there and
// does nothing while there is no grid.
void TViewer_Form::ChooseAspect(Aspect aspect)
{
    Look_->ChosenAspect = aspect;
    Image1->SetAspect(aspect);
    ApplyGridLook();
}

void TViewer_Form::ChooseLevels(const Levels &levels)
{
    Look_->ChosenLevels = levels;
    Image1->SetLevels(levels);
    ApplyGridLook();
}

void TViewer_Form::ApplyGridLook()
{
    if (InputGrid_ == nullptr)
        return;
    const Levels &levels = Look_->ChosenLevels;
    // Neutral levels are passed as no table at all; otherwise one table is built here for the
    // whole grid.
    InputGrid_->SetLook(Look_->ChosenAspect, levels.Neutral()
                                                 ? std::nullopt
                                                 : std::optional<LevelsTable>(MakeLevelsTable(levels)));
}

void TViewer_Form::NoteShownRecord(std::int64_t index)
{
    Look_->ShownIndex = index;
    UpdateRecordLine();
}

void TViewer_Form::UpdateRecordLine()
{
    const LookClosely &look = *Look_;
    const std::int64_t count = State_.Archive().Count();
    // The noted index may be -1 or may no longer fit the archive. With a count of 100, indexes 0
    // to 99 pass and 100 clears the line instead of reading a record.
    if (!look.RecordInfoItem->isChecked() || look.ShownIndex < 0 || look.ShownIndex >= count) {
        Image1->SetRecordLine(QString());
        return;
    }
    archive::IndexRecord record;
    State_.Archive().Record(look.ShownIndex, record);
    Image1->SetRecordLine(RecordLineText(look.ShownIndex, count, record.FrameTime(), record.InputNo(),
                                         record.SystemNo(), Formats_));
}

// Besides returning the caption, it notes which record the tile was captioned from, and
// RecaptionTiles depends on that note. Call it only for a caption that is really put on the tile.
QString TViewer_Form::TileTimeText(const archive::IndexRecord &record, std::int64_t index)
{
    const int input = record.InputNo();
    if (input >= 1) {
        std::vector<std::int64_t> &captioned = Look_->TileCaptioned;
        // Grows on demand, with -1 for tiles not captioned yet: input 3 on an empty list gives -1,
        // -1 and then the index in slot 2. An input below 1 gets its text but no slot.
        if (captioned.size() < static_cast<std::size_t>(input))
            captioned.resize(static_cast<std::size_t>(input), -1);
        captioned[static_cast<std::size_t>(input - 1)] = index;
    }
    if (Look_->RecordInfoItem->isChecked())
        return TileRecordText(index, record.FrameTime(), Formats_);
    return RecordTimeOrNothing(record.FrameTime(), Formats_);
}

void TViewer_Form::RecaptionTiles()
{
    if (InputGrid_ == nullptr)
        return;
    // A copy, because TileTimeText writes to the same list, and may resize it, while the loop
    // runs.
    const std::vector<std::int64_t> captioned = Look_->TileCaptioned;
    for (int input = 1; input <= InputGrid_->TileCount(); ++input) {
        InputTile *tile = InputGrid_->Tile(input);
        const std::size_t slot = static_cast<std::size_t>(input - 1);
        // Skips tiles that were never captioned or have no picture now. With two slots noted and
        // four tiles, inputs 3 and 4 are passed over.
        if (slot >= captioned.size() || captioned[slot] < 0 || tile->Picture().isNull())
            continue;
        archive::IndexRecord record;
        State_.Archive().Record(captioned[slot], record);
        tile->SetTimeText(TileTimeText(record, captioned[slot]));
    }
}

void TViewer_Form::SetFullScreen(bool on)
{
    LookClosely &look = *Look_;
    look.LeaveFullScreen->setEnabled(on);
    if (on) {
        // Must be read before showFullScreen, which clears the maximized state; read later,
        // leaving full screen would always go back to a normal window.
        look.WasMaximized = isMaximized();
        showFullScreen();
    } else if (look.WasMaximized) {
        showMaximized();
    } else {
        showNormal();
    }
}

// Brings the menu item and the Escape shortcut into line with the window's real state when that
// changed by some way other than the item. After SetFullScreen they normally agree already and it
// returns early.
void TViewer_Form::FullScreenStateChanged()
{
    LookClosely &look = *Look_;
    const bool full = windowState().testFlag(Qt::WindowFullScreen);
    if (look.FullScreenItem->isChecked() == full)
        return;
    // Without the blocker, setChecked would emit toggled and run SetFullScreen, changing the
    // window state again from within its own notification. As that slot is kept from running, the
    // shortcut is switched here by hand.
    const QSignalBlocker quiet(look.FullScreenItem);
    look.FullScreenItem->setChecked(full);
    look.LeaveFullScreen->setEnabled(full);
}
