#include "bench/LookBench.h"

#include "bench/BenchSupport.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"
#include "window/widgets/PictureWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <cstdio>
#include <functional>
#include <vector>

namespace bench {
namespace {

constexpr int kFrames = 150;

struct Controls {
    QAbstractButton *lRewBut = nullptr;
    QAbstractButton *rRevBut = nullptr;
    QTimer *revTimer = nullptr;
    PictureWidget *image1 = nullptr;
};

bool Trigger(TViewer_Form &form, const char *item)
{
    const bool done = testsupport::Trigger(form, QString::fromLatin1(item));
    testsupport::Settle();
    return done;
}

// Frames a second from record 0 to the automatic stop, timed from the first tick; -1 when it stopped short.
double PlayFps(TViewer_Form &form, const Controls &c)
{
    c.lRewBut->click();
    testsupport::Settle();
    QEventLoop loop;
    QElapsedTimer clock;
    int ticks = 0;
    const auto tick = QObject::connect(c.revTimer, &QTimer::timeout, &loop, [&] {
        if (ticks++ == 0)
            clock.start();
        if (!c.revTimer->isActive())
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    c.rRevBut->click();
    loop.exec();
    QCoreApplication::sendPostedEvents();
    QObject::disconnect(tick);
    if (form.State().CurrentIndex != kFrames - 1 || c.revTimer->isActive() || ticks < kFrames)
        return -1;
    // The first tick starts the clock: the other ticks are timed.
    return (ticks - 1) / (clock.nsecsElapsed() / 1e9);
}

// The median of the paired ratios of playing with `changed` set up against playing without it.
double PairedRatio(TViewer_Form &form, const Controls &c, int runs, const std::function<void()> &plain,
                   const std::function<void()> &changed)
{
    std::vector<double> ratios;
    for (int r = 0; r < runs; ++r) {
        plain();
        const double base = PlayFps(form, c);
        changed();
        const double other = PlayFps(form, c);
        if (base <= 0 || other <= 0)
            return -1;
        ratios.push_back(other / base);
    }
    plain();
    return Median(ratios);
}

void SetLevels(TViewer_Form &form, int brightness, int gamma)
{
    form.findChild<QSlider *>(QStringLiteral("BrightnessSlider"))->setValue(brightness);
    form.findChild<QSlider *>(QStringLiteral("GammaSlider"))->setValue(gamma);
    testsupport::Settle();
}

} // namespace

int RunLookBenchmark(int runs)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "look: no temporary directory\n");
        return 1;
    }
    const QString dat = dir.filePath(QStringLiteral("look.dat")),
                  ind = dir.filePath(QStringLiteral("look.IND"));
    samplegen::ArchiveOptions sample;
    sample.frames = kFrames;
    sample.width = 1920;
    sample.height = 1080;
    sample.quality = 80;
    sample.content = samplegen::Content::GradientNoise;
    samplegen::WriteArchive(Local(dat), Local(ind), sample);

    TViewer_Form form;
    if (!ShowAndOpen(form, dat, ind))
        return 1;
    Controls c;
    c.lRewBut = form.findChild<QAbstractButton *>(QStringLiteral("LRewBut"));
    c.rRevBut = form.findChild<QAbstractButton *>(QStringLiteral("RRevBut"));
    c.revTimer = form.findChild<QTimer *>(QStringLiteral("RevTimer"));
    c.image1 = form.findChild<PictureWidget *>(QStringLiteral("Image1"));
    if (!c.lRewBut || !c.rRevBut || !c.revTimer || !c.image1 ||
        !form.findChild<QSlider *>(QStringLiteral("GammaSlider"))) {
        std::fprintf(stderr, "look: a control is missing from the window\n");
        return 1;
    }
    PlayFps(form, c); // warm-up

    const double zoomed = PairedRatio(
        form, c, runs, [&] { Trigger(form, "ZoomFitItem"); },
        [&] {
            Trigger(form, "ZoomFitItem");
            Trigger(form, "ZoomInItem");
            Trigger(form, "ZoomInItem");
        });
    const double aspect = PairedRatio(
        form, c, runs, [&] { Trigger(form, "AspectStretchItem"); },
        [&] { Trigger(form, "AspectFrameItem"); });
    const double levels = PairedRatio(
        form, c, runs, [&] { SetLevels(form, 0, 100); }, [&] { SetLevels(form, 20, 180); });
    if (zoomed < 0 || aspect < 0 || levels < 0) {
        std::fprintf(stderr, "look: playback did not reach the end\n");
        return 1;
    }
    std::printf("playback zoomed 4x 1920x1080: ratio to fit %.2f\n", zoomed);
    std::printf("playback aspect frame 1920x1080: ratio to stretch %.2f\n", aspect);
    std::printf("playback levels 1920x1080: ratio to none %.2f\n", levels);

    // A notch in, then out, around points across the picture: each until painted.
    std::vector<double> notchMs;
    PictureWidget &image = *c.image1;
    for (int i = 0; i < 50; ++i) {
        const QPointF at(image.width() * (0.2 + 0.6 * (i % 7) / 6.0),
                         image.height() * (0.3 + 0.4 * (i % 3) / 2.0));
        QWheelEvent wheel(at, image.mapToGlobal(at), QPoint(), QPoint(0, i % 4 < 2 ? 120 : -120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(&image, &wheel);
        image.repaint();
        notchMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("zoom notch to repaint 1920x1080: %.2f ms\n", Median(notchMs));
    std::fflush(stdout);
    return 0;
}

} // namespace bench
