#include "window/MinimumSize.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QWindow>

namespace {

// Room right of the widest control, as much as the buttons have at their left.
constexpr int kRightMargin = 6;

} // namespace

MinimumSizeKeeper::MinimumSizeKeeper(QWidget &window, QFrame &controlPanel, QFrame &picturePanel,
                                     QWidget &strip, QSize outerStart)
    : QObject(&window), window_(window), controlPanel_(controlPanel), picturePanel_(picturePanel),
      strip_(strip), outerStart_(outerStart)
{
    setObjectName(QStringLiteral("MinimumSizeKeeper"));
    // Controls are placed by hand, so their sizes and showing are watched one by one.
    controlPanel_.installEventFilter(this);
    for (QObject *child : controlPanel_.children())
        if (child->isWidgetType())
            child->installEventFilter(this);
    strip_.installEventFilter(this);
    window_.installEventFilter(this);
    Update();
}

QSize MinimumSizeKeeper::Needed() const
{
    int right = 0;
    for (const QObject *child : controlPanel_.children()) {
        const auto *control = qobject_cast<const QWidget *>(child);
        if (control != nullptr && !control->isHidden())
            right = std::max(right, control->geometry().right() + 1);
    }
    const int width = right + kRightMargin + controlPanel_.frameWidth();

    const auto *main = qobject_cast<const QMainWindow *>(&window_);
    const int menu =
        main != nullptr && main->menuWidget() != nullptr ? main->menuWidget()->sizeHint().height() : 0;
    // The strip's height counts whether it is shown or not: showing it never squeezes the picture.
    const int height = menu + 2 * picturePanel_.frameWidth() + kMinPictureHeight + strip_.minimumHeight() +
                       controlPanel_.height();

    // Never more than the start size, whose frame is known once the window is on screen.
    const QWindow *handle = window_.windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    const QSize start(outerStart_.width() - frame.left() - frame.right(),
                      outerStart_.height() - frame.top() - frame.bottom());
    QSize needed = QSize(width, height).boundedTo(start);
    // What the window's own layout needs for the rest (a panel beside the picture, say).
    if (window_.layout() != nullptr)
        needed = needed.expandedTo(window_.layout()->minimumSize().boundedTo(start));
    return needed;
}

bool MinimumSizeKeeper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide: Update(); break;
    case QEvent::ChildAdded:
        // A control added to the panel later is watched as well.
        if (watched == &controlPanel_) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
        }
        break;
    default: break;
    }
    return false;
}

void MinimumSizeKeeper::Update()
{
    const QSize needed = Needed();
    if (window_.minimumSize() != needed)
        window_.setMinimumSize(needed);
}
