// Construction and start-up of the window.
#include "window/Unit1.h"

#include "window/ActivitySession.h"
#include "window/InputGridView.h"
#include "window/LookClosely.h"
#include "window/MarksSession.h"
#include "window/MinimumSize.h"
#include "window/widgets/PictureWidget.h"
#include "window/widgets/TimeLine.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace {

constexpr int kOuterWidth = 689;
constexpr int kOuterHeight = 559;

// Gives the window, frame included, its outer size, centred on the primary screen.
void PlaceOuterFrame(QWidget &window, const QMargins &frame)
{
    window.resize(kOuterWidth - frame.left() - frame.right(), kOuterHeight - frame.top() - frame.bottom());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // A window's position is that of its frame.
        window.move(area.x() + (area.width() - kOuterWidth) / 2,
                    area.y() + (area.height() - kOuterHeight) / 2);
    }
}

} // namespace

TViewer_Form::TViewer_Form(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Viewer_Form"));
    setWindowTitle(QStringLiteral("Просмотр файлов изображений *.dat"));
    CreateControls();
    CreateMenu();
    CreateLookMenus();
    CreateMarksMenu();
    CreateActivityMenu();
    CreateDialogs();
    SetUpKeysAndDrops();
    SetUpTimeline();
    SetUpMarks();
    SetUpNotices();
    // Owned by the window; it keeps the window's minimum size from here on.
    new MinimumSizeKeeper(*this, *ControlPanel, *Image_Panel, *Timeline_, QSize(kOuterWidth, kOuterHeight));
    CreateHelpMenu();
    EnterState(ControlState::Start);
    FormCreate();

    PlaceOuterFrame(*this, QMargins());
}

TViewer_Form::~TViewer_Form() = default;

const QImage &TViewer_Form::ShownPicture() const
{
    return Image1->Picture();
}

void TViewer_Form::FormCreate()
{
    State_.FilterInput = 1;
    InputEd->setText(QStringLiteral("1"));
    Label1->clear();
    Label2->clear();
    State_.DatFileName.clear();
    State_.ExeDir = QCoreApplication::applicationDirPath();
    State_.FrameBuffer.clear();
    const QScreen *screen = QGuiApplication::primaryScreen();
    State_.JpegImage = std::make_unique<JpegImage>(screen != nullptr && screen->depth() <= 8);
    // The locale in force: the user's regional settings, unless a default was set.
    Formats_ = RegionalFormatsFrom(QLocale());
}

void TViewer_Form::changeEvent(QEvent *event)
{
    // The user changed the regional settings: the next label uses the new formats.
    if (event->type() == QEvent::LocaleChange)
        Formats_ = RegionalFormatsFrom(QLocale());
    if (event->type() == QEvent::WindowStateChange && Look_)
        FullScreenStateChanged();
    QMainWindow::changeEvent(event);
}

void TViewer_Form::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The frame's size is known only once the window exists on screen.
    if (!Placed_ && windowHandle()) {
        Placed_ = true;
        PlaceOuterFrame(*this, windowHandle()->frameMargins());
    }
}
