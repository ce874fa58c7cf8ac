// The window's controls, menu and dialogs, as the form lays them out.
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/FileDialogs.h"
#include "window/dialogs/GoToTimeDialog.h"
#include "window/dialogs/SaveDialog.h"
#include "window/widgets/ButtonGlyphs.h"
#include "window/widgets/MarksPanel.h"
#include "window/widgets/PictureWidget.h"
#include "window/widgets/TimeLine.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// InputEd is the lowest child and ends at 44 + 22 = 66, which leaves three pixels below it. The
// children have fixed positions and no layout, so moving one lower means raising this too.
constexpr int kControlPanelHeight = 69;

QFont ArialPixels(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize); // pixels, so the system's font scaling does not apply
    font.setBold(bold);
    return font;
}

QFrame *RaisedPanel(const QString &name, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

// CreateMenu reads name as Latin-1 and caption as UTF-8, so only the caption may hold Cyrillic;
// factor goes to SetPace unchanged.
struct PaceChoice {
    const char *name;
    const char *caption;
    int factor;
};

// Rows appear in the menu in this order. The row whose factor equals kMaximalPace starts checked,
// so keep exactly one such row.
constexpr PaceChoice kPaceChoices[] = {
    {"SpeedMaxItem", "Максимальная", kMaximalPace},
    {"Speed1Item", "×1 (как при записи)", 1},
    {"Speed2Item", "×2", 2},
    {"Speed4Item", "×4", 4},
    {"Speed8Item", "×8", 8},
    {"Speed16Item", "×16", 16},
};

struct GridChoice {
    const char *name;
    const char *caption;
    int tiles; // 0: the single view
};

// TileDoubleClick looks up the action named GridSingleItem with findChild, so the name must be the
// same in both places. The tile counts go straight to SetGridTiles, which sizes its per-tile
// tables by them.
constexpr GridChoice kGridChoices[] = {
    {"GridSingleItem", "Один кадр", 0},
    {"Grid4Item", "2 × 2 (входы 1–4)", 4},
    {"Grid9Item", "3 × 3 (входы 1–9)", 9},
    {"Grid16Item", "4 × 4 (входы 1–16)", 16},
};

} // namespace

// Builds the child widgets and Playback_. It must run before CreateMenu, which uses Playback_ as
// the context object of its speed connections.
void TViewer_Form::CreateControls()
{
    setFont(ArialPixels(11, false));
    QPalette look = palette();
    look.setColor(QPalette::Window, look.color(QPalette::Button));
    setPalette(look);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(client);

    Image_Panel = RaisedPanel(QStringLiteral("Image_Panel"), client);
    auto *inside = new QVBoxLayout(Image_Panel); // lays out within the bevel
    inside->setContentsMargins(0, 0, 0, 0);
    Image1 = new PictureWidget(Image_Panel);
    Image1->setObjectName(QStringLiteral("Image1"));
    // SetGridTiles later adds InputGrid_ to this layout through Image_Panel->layout() and hides
    // Image1, so picture and grid take turns in one place.
    inside->addWidget(Image1);
    // The marks list sits right of the picture; hidden, it takes no room at all.
    auto *pictureRow = new QHBoxLayout;
    pictureRow->setContentsMargins(0, 0, 0, 0);
    pictureRow->setSpacing(0);
    pictureRow->addWidget(Image_Panel, 1);
    MarksPanel_ = new MarksPanel(client);
    MarksPanel_->setObjectName(QStringLiteral("MarksPanel"));
    MarksPanel_->hide();
    pictureRow->addWidget(MarksPanel_);
    // Only this row has a stretch factor in the column, as Image_Panel has in the row, so extra
    // space in either direction goes to the picture.
    column->addLayout(pictureRow, 1);

    // Hidden until chosen under "Вид"; hidden, it takes no room at all.
    Timeline_ = new TimeLine(client);
    Timeline_->setObjectName(QStringLiteral("TimeLine"));
    Timeline_->hide();
    column->addWidget(Timeline_);

    ControlPanel = RaisedPanel(QStringLiteral("ControlPanel"), client);
    ControlPanel->setFixedHeight(kControlPanelHeight);
    // The labels inherit this bold font; FiltrCB and InputEd go back to the small one for
    // themselves.
    ControlPanel->setFont(ArialPixels(13, true));
    column->addWidget(ControlPanel);

    // A row ties a button to the form member that holds it and to its click handler, so one loop
    // can create, place, connect and store them all.
    struct ButtonPlace {
        QAbstractButton *TViewer_Form::*member;
        const char *name;
        Glyph glyph;
        int x;
        const char *hint;
        void (TViewer_Form::*click)();
    };
    // Each x is 34 more than the one before and a button is 33 wide, which leaves a one-pixel gap.
    // The last button ends at 210 + 33 = 243, level with the right edge of PB1 at 6 + 237.
    const ButtonPlace buttons[] = {
        {&TViewer_Form::LRewBut, "LRewBut", Glyph::RewindToStart, 6, "Перемотка в начало",
         &TViewer_Form::LRewButClick},
        {&TViewer_Form::L1But, "L1But", Glyph::StepBack, 40, "На 1 запись в начало",
         &TViewer_Form::L1ButClick},
        {&TViewer_Form::LRevBut, "LRevBut", Glyph::PlayBackward, 74, "Обратное воспроизведение",
         &TViewer_Form::LRevButClick},
        {&TViewer_Form::StopBut, "StopBut", Glyph::Stop, 108, "Стоп", &TViewer_Form::StopButClick},
        {&TViewer_Form::RRevBut, "RRevBut", Glyph::PlayForward, 142, "Прямое воспроизведение",
         &TViewer_Form::RRevButClick},
        {&TViewer_Form::R1But, "R1But", Glyph::StepForward, 176, "На 1 запись в конец",
         &TViewer_Form::R1ButClick},
        {&TViewer_Form::RRewBut, "RRewBut", Glyph::RewindToEnd, 210, "Перемотка в конец",
         &TViewer_Form::RRewButClick},
    };
    for (const ButtonPlace &place : buttons) {
        auto *button = new GlyphButton(place.glyph, ControlPanel);
        button->setObjectName(QString::fromLatin1(place.name));
        // Hints describe the buttons but are never shown as tooltips.
        button->setAccessibleName(QString::fromUtf8(place.hint));
        button->setGeometry(place.x, 4, 33, 23);
        connect(button, &QAbstractButton::clicked, this, place.click);
        this->*place.member = button;
    }

    PB1 = new QProgressBar(ControlPanel);
    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setGeometry(6, 31, 237, 10);
    PB1->setTextVisible(false);
    // Holds only until a record is shown: ShowCurrentImage and ShowPlaceInRecording then set a
    // range that suits the size of the data.
    PB1->setRange(0, 1000);
    PB1->setValue(0);
    PB1->installEventFilter(this);

    FiltrCB = new QCheckBox(QStringLiteral("Только вход :"), ControlPanel);
    FiltrCB->setObjectName(QStringLiteral("FiltrCB"));
    FiltrCB->setGeometry(6, 48, 91, 17);
    FiltrCB->setFont(ArialPixels(11, false));

    InputEd = new QLineEdit(ControlPanel);
    InputEd->setObjectName(QStringLiteral("InputEd"));
    InputEd->setGeometry(96, 44, 42, 22);
    InputEd->setFont(ArialPixels(11, false));
    InputEd->installEventFilter(this);
    // Dropped text would skip the key filter; a drop here goes on to the window.
    InputEd->setAcceptDrops(false);
    // textChanged, unlike textEdited, also fires for setText, so the rule covers the corrections
    // InputEdChange makes and the number TileDoubleClick sets. Typing 17 exceeds 16, so the text
    // is cut to "1" and FilterInput becomes 1.
    connect(InputEd, &QLineEdit::textChanged, this, &TViewer_Form::InputEdChange);

    Label1 = new QLabel(ControlPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    // 256 is 13 pixels right of the buttons' edge at 243. Only the position is fixed here; the
    // text comes later through SetAutoSizedText.
    Label1->move(256, 16);
    Label2 = new QLabel(ControlPanel);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(256, 42);
    for (QLabel *label : {Label1, Label2})
        label->setTextFormat(Qt::PlainText); // file offsets and dates, never markup

    // RevTimer and RewTimer; their ticks come to RevTimerTimer and RewTimerTimer.
    Playback_ = new Playback([this](int direction) { return PendingTickStamps(direction); }, this);
    connect(Playback_, &Playback::step, this, &TViewer_Form::PlaybackStep);
    // The control state is tied to Playback's signals, so whatever makes it report a start or a
    // stop also updates the controls.
    connect(Playback_, &Playback::started, this, [this] { EnterState(ControlState::Playing); });
    connect(Playback_, &Playback::stopped, this, [this] { EnterState(ControlState::Stopped); });
}

// The object names are more than labels, since findChild finds actions by them. A menu's
// menuAction is an object apart from the menu and so gets a name of its own.
void TViewer_Form::CreateMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Menus keep the system's menu font, not the window's small Arial.
    MainMenu1->setFont(QApplication::font(MainMenu1));
    setMenuBar(MainMenu1);

    N1 = MainMenu1->addMenu(QStringLiteral("Файл"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->menuAction()->setObjectName(QStringLiteral("N1Action"));

    DatFileSelect = N1->addAction(QStringLiteral("Выбор DAT и IND файлов"));
    DatFileSelect->setObjectName(QStringLiteral("DatFileSelect"));
    connect(DatFileSelect, &QAction::triggered, this, &TViewer_Form::DatFileSelectClick);
    FolderSelect = N1->addAction(QStringLiteral("Открыть папку записи…"));
    FolderSelect->setObjectName(QStringLiteral("FolderSelect"));
    connect(FolderSelect, &QAction::triggered, this, &TViewer_Form::FolderSelectClick);

    JPEGSaveMenu = N1->addAction(QStringLiteral("Запись JPEG файла"));
    JPEGSaveMenu->setObjectName(QStringLiteral("JPEGSaveMenu"));
    connect(JPEGSaveMenu, &QAction::triggered, this, &TViewer_Form::JPEGSaveMenuClick);

    RangeExportMenu = N1->addAction(QStringLiteral("Экспорт фрагмента…"));
    RangeExportMenu->setObjectName(QStringLiteral("RangeExportMenu"));
    connect(RangeExportMenu, &QAction::triggered, this, &TViewer_Form::RangeExportMenuClick);

    VerifyExportMenu = N1->addAction(QStringLiteral("Проверка экспорта…"));
    VerifyExportMenu->setObjectName(QStringLiteral("VerifyExportMenu"));
    connect(VerifyExportMenu, &QAction::triggered, this, &TViewer_Form::VerifyExportMenuClick);

    GoMenu = MainMenu1->addMenu(QStringLiteral("Переход"));
    GoMenu->setObjectName(QStringLiteral("GoMenu"));
    GoMenu->menuAction()->setObjectName(QStringLiteral("GoMenuAction"));

    GoToTimeItem = GoMenu->addAction(QStringLiteral("Перейти ко времени…"));
    GoToTimeItem->setObjectName(QStringLiteral("GoToTimeItem"));
    GoToTimeItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // The shortcut also works with the menu closed. GoToTimeItemClick checks for itself that PB1
    // is enabled and that the archive has records before it opens the dialog.
    connect(GoToTimeItem, &QAction::triggered, this, &TViewer_Form::GoToTimeItemClick);

    SpeedMenu = GoMenu->addMenu(QStringLiteral("Скорость воспроизведения"));
    SpeedMenu->setObjectName(QStringLiteral("SpeedMenu"));
    SpeedMenu->menuAction()->setObjectName(QStringLiteral("SpeedMenuAction"));
    auto *group = new QActionGroup(SpeedMenu);
    group->setObjectName(QStringLiteral("SpeedGroup"));
    group->setExclusive(true);
    for (const PaceChoice &choice : kPaceChoices) {
        QAction *item = SpeedMenu->addAction(QString::fromUtf8(choice.caption));
        item->setObjectName(QString::fromLatin1(choice.name));
        item->setCheckable(true);
        // This only sets the mark: setChecked does not emit triggered, so SetPace is not called
        // for the starting choice.
        item->setChecked(choice.factor == kMaximalPace);
        group->addAction(item);
        const int factor = choice.factor;
        // Playback_ is the context object, so it must exist by now, and its destruction ends the
        // connection. The factor is captured by value because the lambda outlives the loop.
        connect(item, &QAction::triggered, Playback_, [this, factor] { Playback_->SetPace(factor); });
    }

    ViewMenu = MainMenu1->addMenu(QStringLiteral("Вид"));
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    ViewMenu->menuAction()->setObjectName(QStringLiteral("ViewMenuAction"));
    TimelineItem = ViewMenu->addAction(QStringLiteral("Шкала времени"));
    TimelineItem->setObjectName(QStringLiteral("TimelineItem"));
    // Starts unchecked, in step with Timeline_, which CreateControls hides.
    TimelineItem->setCheckable(true);
    TimelineItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));

    GridMenu = ViewMenu->addMenu(QStringLiteral("Сетка входов"));
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    GridMenu->menuAction()->setObjectName(QStringLiteral("GridMenuAction"));
    auto *grids = new QActionGroup(GridMenu);
    grids->setObjectName(QStringLiteral("GridGroup"));
    grids->setExclusive(true);
    for (const GridChoice &choice : kGridChoices) {
        QAction *item = GridMenu->addAction(QString::fromUtf8(choice.caption));
        item->setObjectName(QString::fromLatin1(choice.name));
        item->setCheckable(true);
        // The single view starts checked because InputGrid_ does not exist until SetGridTiles
        // first gets a nonzero count, and GridShown is false until then.
        item->setChecked(choice.tiles == 0);
        grids->addAction(item);
        const int tiles = choice.tiles;
        // triggered comes from the user's choice and not from setChecked, so TileDoubleClick can
        // check GridSingleItem and call SetGridTiles(0) itself without switching the layout twice.
        // Choosing the item already checked emits it again; SetGridTiles(0) then returns at once
        // when no grid is shown.
        connect(item, &QAction::triggered, this,
                [this, tiles] { Reported(this, [&] { SetGridTiles(tiles); }); });
    }
}

// The dialogs are made once, owned by the form and reused, so what is set here carries over to
// later runs. JPEGSaveMenuClick, for one, hands the same SPD1 to RunFileDialog each time.
void TViewer_Form::CreateDialogs()
{
    KeepNoFileDialogSettings();
    OD1 = new QFileDialog(this);
    OD1->setObjectName(QStringLiteral("OD1"));
    SetUpOpenDialog(*OD1, QStringLiteral("DAT files (*.dat)"), QStringLiteral("dat"));

    OD2 = new QFileDialog(this);
    OD2->setObjectName(QStringLiteral("OD2"));
    SetUpOpenDialog(*OD2, QStringLiteral("IN* files (*.IN*)"), QStringLiteral("IND"));
    // The pattern is part of the filter, not of the description the user reads.
    OD2->setOption(QFileDialog::HideNameFilterDetails);

    SPD1 = new QFileDialog(this);
    SPD1->setObjectName(QStringLiteral("SPD1"));
    ConfigureSaveDialog(*SPD1);

    // Nothing is filled in here: GoToTimeItemClick calls Prepare before each exec, with the
    // current record's time when it has one.
    GoToTimeDialog_ = new GoToTimeDialog(this);
}
