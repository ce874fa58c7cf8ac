/*
 * Looks controls up by object name, sends them synthetic mouse clicks, and reads back label text,
 * timer state and the shown picture. A true result from a click means only that the control
 * exists, not that the window reacted. Events are processed on the calling thread, so work queued
 * by a click needs the event loop run before its result is read.
 */
#include "testing/WindowDriver.h"

#include "decode/DecodePool.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

namespace testsupport {

QString OffsetText(std::int64_t offset)
{
    // Plain digits with no group separators: 1234567 stays "1234567" under any regional format.
    return QStringLiteral("Смещение в DAT файле = ") + QString::number(offset);
}

QString LabelText(const QObject &window, const QString &labelName)
{
    const auto *label = Find<QLabel>(window, labelName);
    // A missing label and a blank one give the same empty string.
    return label ? label->text() : QString();
}

bool ReportsShowingError(Reach reach)
{
    switch (reach) {
    case Reach::Opening:
    case Reach::LRewBut:
    case Reach::Bar: return true;
    case Reach::L1But:
    case Reach::R1But:
    case Reach::RRewBut:
    case Reach::Tick: return false;
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new one is left out.
    return false;
}

bool Click(const QObject &window, const QString &buttonName)
{
    auto *button = Find<QAbstractButton>(window, buttonName);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool ClickBar(const QObject &window, int x, Qt::MouseButton button)
{
    auto *bar = Find<QProgressBar>(window, QStringLiteral("PB1"));
    if (!bar)
        return false;
    // QTest takes (0,0) for "the centre", so y is given.
    QTest::mouseClick(bar, button, {}, QPoint(x, bar->height() / 2));
    return true;
}

bool Playing(const QObject &window)
{
    // A timer that isn't found counts as stopped, so WaitUntilStopped then succeeds at once.
    for (const char *name : {"RevTimer", "RewTimer"})
        if (const auto *timer = Find<QTimer>(window, QString::fromLatin1(name)); timer && timer->isActive())
            return true;
    return false;
}

bool WaitUntilStopped(const QObject &window, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (Playing(window)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void Settle()
{
    // Handling one event may post others, hence several rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Pictures still being decoded off the window's thread are drawn first.
    const QDeadlineTimer deadline(30'000);
    for (QWidget *top : QApplication::topLevelWidgets())
        for (const DecodePool *pool : top->findChildren<DecodePool *>())
            while (pool->Pending() > 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Finished decodes can queue further updates and paints, which these rounds deliver.
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString PictureProblem(const TViewer_Form &window, int frame)
{
    const QImage &picture = window.ShownPicture();
    if (picture.isNull())
        return QStringLiteral("no picture, expected frame %1").arg(frame);
    // A quarter in from the corner the frames are plain background, and differ clearly.
    const QRgb pixel = picture.pixel(picture.width() / 4, picture.height() / 4);
    // One pixel decides: a 64x48 picture is sampled at (16, 12), and an expected channel of 100
    // accepts 88 to 112.
    if (Near(pixel, samplegen::FrameColour(frame), 12))
        return {};
    return QStringLiteral("picture %1 is not frame %2").arg(Describe(pixel)).arg(frame);
}

} // namespace testsupport
