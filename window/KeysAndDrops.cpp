// The events the window filters for its children (presses on the bar, keys
// in the input field), keys and the wheel acting as the glyph buttons, and
// archives dropped on the window.
#include "window/DroppedFiles.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/widgets/PictureWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QWheelEvent>

namespace {

constexpr int kWheelNotch = 120; // angle delta units of one notch; smooth devices send parts of it

void ClickIfEnabled(QAbstractButton *button)
{
    if (button->isEnabled())
        button->click();
}

} // namespace

void TViewer_Form::SetUpKeysAndDrops()
{
    setAcceptDrops(true);
    Image1->setFocusPolicy(Qt::ClickFocus);
    Image1->installEventFilter(this);
}

bool TViewer_Form::IsPlaying() const
{
    return Playback_->IsPlaying();
}

bool TViewer_Form::eventFilter(QObject *watched, QEvent *event)
{
    if (const std::optional<bool> handled = FilterKeysAndWheel(watched, event))
        return *handled;
    // The handlers guard themselves; this is the last line before Qt's event loop.
    // A double click's second press is a mouse-down of its own.
    if (watched == PB1 &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        Reported(this, [&] { PB1MouseDown(static_cast<QMouseEvent *>(event)); });
        return false;
    }
    if (watched == InputEd && event->type() == QEvent::KeyPress) {
        bool filtered = false;
        Reported(this, [&] { filtered = InputEdKeyPress(static_cast<QKeyEvent *>(event)); });
        return filtered;
    }
    if (watched == InputEd && event->type() == QEvent::InputMethod) {
        bool handled = false;
        Reported(this, [&] { handled = InputEdInputMethod(static_cast<QInputMethodEvent *>(event)); });
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

std::optional<bool> TViewer_Form::FilterKeysAndWheel(QObject *watched, QEvent *event)
{
    // In the input field Ctrl+G, Ctrl+T and the marks' keys are typed, so the key filter
    // discards them with a beep.
    if (watched == InputEd && event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeyCombination typed = key->keyCombination();
        if (typed == GoToTimeItem->shortcut()[0] || typed == TimelineItem->shortcut()[0] ||
            IsMarksShortcut(typed)) {
            key->accept();
            return true;
        }
        return std::nullopt;
    }
    // Ctrl+wheel zooms: the picture or the tile under the cursor takes it.
    if (watched == PictureArea() && event->type() == QEvent::Wheel &&
        !(static_cast<QWheelEvent *>(event)->modifiers() & Qt::ControlModifier)) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        WheelRemainder_ += wheel->angleDelta().y();
        for (; WheelRemainder_ >= kWheelNotch; WheelRemainder_ -= kWheelNotch)
            ClickIfEnabled(L1But);
        for (; WheelRemainder_ <= -kWheelNotch; WheelRemainder_ += kWheelNotch)
            ClickIfEnabled(R1But);
        wheel->accept();
        return true;
    }
    return std::nullopt;
}

void TViewer_Form::keyPressEvent(QKeyEvent *event)
{
    // Keys reach the window when the focus widget left them: the picture, or
    // no focus at all. The input field and the check box keep theirs.
    const QWidget *focus = focusWidget();
    if (focus == InputEd || focus == FiltrCB) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Space && event->isAutoRepeat()) {
        event->accept(); // holding Space neither starts and stops over and over nor passes on
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QAbstractButton *button = nullptr;
    if (event->key() == Qt::Key_Space) {
        if (modifiers == Qt::NoModifier)
            button = IsPlaying() ? StopBut : RRevBut;
        else if (modifiers == Qt::ShiftModifier)
            button = LRevBut;
    } else if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Left: button = L1But; break;
        case Qt::Key_Right: button = R1But; break;
        case Qt::Key_Home: button = LRewBut; break;
        case Qt::Key_End: button = RRewBut; break;
        default: break;
        }
    }
    if (!button) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    ClickIfEnabled(button);
    event->accept();
}

void TViewer_Form::dragEnterEvent(QDragEnterEvent *event)
{
    if (!IsPlaying() &&
        (ArchiveOfDrop(event->mimeData()->urls()) || RecordingOfDrop(event->mimeData()->urls())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TViewer_Form::dragMoveEvent(QDragMoveEvent *event)
{
    if (!IsPlaying() &&
        (ArchiveOfDrop(event->mimeData()->urls()) || RecordingOfDrop(event->mimeData()->urls())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TViewer_Form::dropEvent(QDropEvent *event)
{
    const std::optional<DroppedArchive> pair =
        IsPlaying() ? std::nullopt : ArchiveOfDrop(event->mimeData()->urls());
    const std::optional<QStringList> recording =
        IsPlaying() || pair ? std::nullopt : RecordingOfDrop(event->mimeData()->urls());
    if (recording) {
        event->acceptProposedAction();
        QTimer::singleShot(0, this, [this, names = *recording] {
            if (!IsPlaying())
                OpenRecording(names);
        });
        return;
    }
    if (!pair) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Opened once the drop is over: the index dialog or an error box must not
    // hold the dragging program waiting.
    QTimer::singleShot(0, this, [this, files = *pair] {
        if (!IsPlaying())
            OpenArchiveFiles(files.dataFile, files.indexFile);
    });
}
