#include "bench/PaceBench.h"

#include "bench/BenchSupport.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace bench {
namespace {

constexpr int kFramesPerSecond = 25;
constexpr int kRecordedSeconds = 20;

// Plays forward from record 0 to the automatic stop at this pace; wall seconds, or -1.
double PlayAt(TViewer_Form &form, const char *paceItem)
{
    auto *pace = form.findChild<QAction *>(QString::fromLatin1(paceItem));
    auto *toStart = form.findChild<QAbstractButton *>(QStringLiteral("LRewBut"));
    auto *play = form.findChild<QAbstractButton *>(QStringLiteral("RRevBut"));
    auto *timer = form.findChild<QTimer *>(QStringLiteral("RevTimer"));
    if (!pace || !toStart || !play || !timer)
        return -1;
    pace->trigger();
    toStart->click();
    testsupport::Settle();
    QEventLoop loop;
    const QMetaObject::Connection stop = QObject::connect(timer, &QTimer::timeout, &loop, [&] {
        if (!timer->isActive())
            loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    play->click();
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(stop);
    return seconds;
}

} // namespace

int RunPaceBenchmark()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    samplegen::ArchiveOptions options;
    options.frames = kFramesPerSecond * kRecordedSeconds + 1; // 20.00 s from the first stamp to the last
    options.width = 640;
    options.height = 480;
    options.quality = 80;
    options.content = samplegen::Content::GradientNoise;
    options.timeStep = 1.0 / kFramesPerSecond / 86400.0;
    const QString dat = dir.filePath(QStringLiteral("pace.dat")),
                  ind = dir.filePath(QStringLiteral("pace.IND"));
    std::vector<samplegen::ArchiveRecord> records;
    try {
        records = samplegen::WriteArchive(QFile::encodeName(dat).toStdString(),
                                          QFile::encodeName(ind).toStdString(), options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot write the archive: %s\n", e.what());
        return 1;
    }
    const double recorded = (records.back().frameTime - records.front().frameTime) * 86400.0;

    TViewer_Form form;
    if (!bench::ShowAndOpen(form, dat, ind))
        return 1;
    for (const auto &[item, factor] : {std::pair{"Speed1Item", 1}, std::pair{"Speed4Item", 4}}) {
        const double played = PlayAt(form, item);
        if (played < 0) {
            std::fprintf(stderr, "the window lacks a control the benchmark needs\n");
            return 1;
        }
        std::printf("pace x%d: %.2f s for %.2f s recorded\n", factor, played, recorded);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace bench
