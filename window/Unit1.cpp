// Construction, start-up and the control states of the window.
#include "window/Unit1.h"

#include "window/InputGridView.h"

#include "window/dialogs/ErrorBox.h"
#include "window/widgets/PictureWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <exception>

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
    CreateGoMenu();
    CreateGridMenu();
    CreateDialogs();
    SetUpKeysAndDrops();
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

void TViewer_Form::EnterState(ControlState state)
{
    const auto setButtons = [this](bool enabled) {
        for (QAbstractButton *button : {LRewBut, L1But, LRevBut, StopBut, RRevBut, R1But, RRewBut})
            button->setEnabled(enabled);
    };
    switch (state) {
    case ControlState::Start:
        setButtons(false);
        PB1->setEnabled(false);
        JPEGSaveMenu->setEnabled(false);
        RangeExportMenu->setEnabled(false);
        N1->menuAction()->setEnabled(true);
        break;
    case ControlState::ArchiveOpen:
        setButtons(true);
        PB1->setEnabled(true);
        JPEGSaveMenu->setEnabled(true);
        RangeExportMenu->setEnabled(true);
        break;
    case ControlState::NoArchive:
        setButtons(false);
        PB1->setEnabled(false);
        PB1->setValue(0);
        JPEGSaveMenu->setEnabled(false);
        RangeExportMenu->setEnabled(false);
        Image1->Clear();
        GridClear();
        break;
    case ControlState::Playing:
        setButtons(false);
        StopBut->setEnabled(true);
        PB1->setEnabled(false);
        N1->menuAction()->setEnabled(false);
        break;
    case ControlState::Stopped:
        setButtons(true);
        PB1->setEnabled(true);
        N1->menuAction()->setEnabled(true);
        break;
    }
}

bool TViewer_Form::eventFilter(QObject *watched, QEvent *event)
{
    if (const std::optional<bool> handled = FilterKeysAndWheel(watched, event))
        return *handled;
    // The handlers guard themselves; this is the last line before Qt's event loop.
    // A double click's second press is a mouse-down of its own.
    if (watched == PB1 &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        Reported([&] { PB1MouseDown(static_cast<QMouseEvent *>(event)); });
        return false;
    }
    if (watched == InputEd && event->type() == QEvent::KeyPress) {
        bool filtered = false;
        Reported([&] { filtered = InputEdKeyPress(static_cast<QKeyEvent *>(event)); });
        return filtered;
    }
    if (watched == InputEd && event->type() == QEvent::InputMethod) {
        bool handled = false;
        Reported([&] { handled = InputEdInputMethod(static_cast<QInputMethodEvent *>(event)); });
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TViewer_Form::changeEvent(QEvent *event)
{
    // The user changed the regional settings: the next label uses the new formats.
    if (event->type() == QEvent::LocaleChange)
        Formats_ = RegionalFormatsFrom(QLocale());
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

void TViewer_Form::Reported(const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &e) {
        ShowErrorBox(this, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(this, QStringLiteral("Unknown error"));
    }
}
