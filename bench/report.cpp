// The case report on a 2 GiB recording of 1920x1080 street-scene frames in
// the page cache: 100 marks to HTML and to PDF, with and without hashing the
// files; the files' hashing against sha256sum over the same files in the same
// run; the marks list's paint at 10,000 marks; adding a mark in the window.
//   report [--mib N] [--dir FOLDER]   (default 2048 MiB in a temporary folder)
#include "archive/ArchiveFile.h"
#include "archive/PairArchive.h"
#include "bench/BenchSupport.h"
#include "export/CaseReport.h"
#include "export/MarksArchive.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"
#include "window/widgets/MarksPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Taken from nanoseconds so fractions of a millisecond survive; elapsed() counts whole
// milliseconds, too coarse for a single paint.
double Ms(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A recording of the given size: a few distinct frames repeated back to back, four inputs, 25 a second.
std::vector<samplegen::ArchiveRecord> WriteRecording(const std::string &dat, const std::string &ind,
                                                     std::int64_t bytes)
{
    samplegen::ArchiveOptions options;
    options.width = 1920;
    options.height = 1080;
    options.content = samplegen::Content::Scene;
    // Eight frames are drawn and encoded once, up front. The loop below only repeats their bytes,
    // so a larger recording costs writing and no further encoding.
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 8; ++i) {
        const std::vector<std::uint8_t> pixels = samplegen::FramePixels(i, options);
        frames.push_back(samplegen::EncodeJpeg(pixels.data(), 1920, 1080, 3, 85));
    }
    std::ofstream out(dat, std::ios::binary | std::ios::trunc);
    std::vector<samplegen::ArchiveRecord> records;
    std::int64_t offset = 0;
    // The check comes before each write and a frame is written whole, so the file ends at the
    // requested size or less than one frame past it.
    for (std::size_t i = 0; offset < bytes; ++i) {
        const std::vector<std::uint8_t> &frame = frames[i % frames.size()];
        out.write(reinterpret_cast<const char *>(frame.data()), static_cast<std::streamsize>(frame.size()));
        samplegen::ArchiveRecord record;
        record.datOffset = offset;
        record.frameSize = static_cast<std::int32_t>(frame.size());
        // Times count in days, hence the division by 86400. One step is 0.04 s, so record 25 lies
        // exactly one second after startTime.
        record.frameTime = options.startTime + static_cast<double>(i) * 0.04 / 86400.0;
        // Inputs run 1, 2, 3, 4, 1 and so on. With eight frames in the cycle a given frame keeps
        // its input: frame 5 is always input 2.
        record.inputNo = static_cast<std::int32_t>(i % 4) + 1;
        record.systemNo = 1;
        records.push_back(record);
        offset += static_cast<std::int64_t>(frame.size());
    }
    // Closing flushes the stream's buffer, so the file has its full length before anyone measures,
    // hashes or opens it.
    out.close();
    samplegen::WriteIndexFile(ind, records);
    return records;
}

// Wall time of one command over both files, process start included. The wait has no time limit,
// since hashing gigabytes can outlast the default of 30 seconds.
double Sha256sumMs(const QString &dat, const QString &ind)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {dat, ind});
    process.waitForFinished(-1);
    return Ms(timer);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to precede QApplication, whose constructor loads the platform plugin.
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    bench::QuietOffscreenWarnings();
    QCoreApplication::setApplicationName(QStringLiteral("datview"));
    std::int64_t mib = 2048;
    QString folder;
    // Arguments are taken as flag and value pairs. An unknown flag is skipped along with its
    // value, and a last flag with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--mib") == 0)
            mib = QByteArray(argv[i + 1]).toLongLong();
        else if (qstrcmp(argv[i], "--dir") == 0)
            folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    // A fresh subfolder even under --dir, so files already there are left alone. It is deleted
    // with its contents when main returns, early returns included.
    QTemporaryDir temporary(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/report-bench-XXXXXX")
                                             : folder + QStringLiteral("/report-bench-XXXXXX"));
    const QString dat = temporary.filePath(QStringLiteral("day.dat"));
    const QString ind = temporary.filePath(QStringLiteral("day.IND"));
    // The shift turns MiB into bytes: 2048 << 20 is 2147483648, which is past a 32-bit int, so mib
    // is 64 bits wide.
    const std::vector<samplegen::ArchiveRecord> records =
        WriteRecording(bench::Local(dat), bench::Local(ind), mib << 20);
    // Both files are hashed, so both count towards the MiB/s figures at the end.
    const double fileBytes = static_cast<double>(QFileInfo(dat).size() + QFileInfo(ind).size());
    std::printf("recording: %zu records of 1920x1080, %.0f MiB, frames about %d KiB\n", records.size(),
                fileBytes / 1048576.0, records.front().frameSize / 1024);

    Sha256sumMs(dat, ind); // into the page cache
    // Held open (and locked) only until the window opens the pair itself.
    auto data = std::make_unique<archive::ArchiveFile>(archive::OpenArchiveFile(bench::Local(dat)));
    auto index = std::make_unique<archive::ArchiveFile>(archive::OpenArchiveFile(bench::Local(ind)));
    const archive::PairArchive pair(*data, *index);
    std::vector<marks::Mark> marks;
    for (int i = 0; i < 100; ++i) {
        // Spreads the marks evenly. Multiplying before dividing keeps the spacing exact: of 20000
        // records, mark 37 gets record 7400.
        const auto record = static_cast<std::int64_t>(records.size() * static_cast<std::size_t>(i) / 100);
        // Marks 9, 19, up to 99 are stretches and the other ninety are points. A stretch spans 50
        // records, two seconds at 25 a second.
        marks.push_back(i % 10 == 9
                            ? marks::StretchMark(MarkFrameOf(pair, record), MarkFrameOf(pair, record + 50),
                                                 true, 1, marks::DefaultTitle(i + 1))
                            : marks::PointMark(MarkFrameOf(pair, record), marks::DefaultTitle(i + 1)));
    }

    double ourHashMs = 0;
    for (const QString &suffix : {QStringLiteral("html"), QStringLiteral("pdf")}) {
        for (const bool hash : {true, false}) {
            ReportRequest request;
            request.archive = &pair;
            request.marks = marks;
            request.caseNumber = QStringLiteral("bench");
            request.hashFiles = hash;
            request.target = temporary.filePath(QStringLiteral("report.") + suffix);
            // The hashed and unhashed runs share a file name, so the earlier report is removed
            // first, outside the timed part.
            QFile::remove(request.target);
            QElapsedTimer timer;
            timer.start();
            const ReportResult result = WriteCaseReport(request);
            const double total = Ms(timer);
            // Only the hashed HTML run is kept, as the first sample for the comparison with
            // sha256sum.
            if (hash && suffix == QStringLiteral("html"))
                ourHashMs = result.hashingMs;
            std::printf(
                "report %s100 marks 1920x1080%s: %.0f ms, of which hashing %.0f ms (%.1f MiB written)\n",
                suffix == QStringLiteral("pdf") ? "pdf " : "", hash ? "" : ", no hashing", total,
                result.hashingMs, static_cast<double>(result.bytes) / 1048576.0);
        }
    }
    // Our hashing again and sha256sum, alternating, each on the cached files.
    std::vector<double> ours{ourHashMs};
    std::vector<double> theirs;
    for (int run = 0; run < 3; ++run) {
        theirs.push_back(Sha256sumMs(dat, ind));
        // hashFiles is left at its default, and the comparison depends on that default being on.
        // No marks are set, because only hashingMs is read.
        ReportRequest request;
        request.archive = &pair;
        request.target = temporary.filePath(QStringLiteral("hash-only.html"));
        QFile::remove(request.target);
        ours.push_back(WriteCaseReport(request).hashingMs);
    }
    const double oursMs = bench::Median(ours);
    const double theirsMs = bench::Median(theirs);
    // Above 1 means our hashing is faster: 3000 ms for sha256sum against 2000 ms for ours prints
    // 1.50.
    std::printf("report hashing: %.2f of sha256sum (%.0f MiB/s against %.0f MiB/s)\n", theirsMs / oursMs,
                fileBytes / 1048576.0 / (oursMs / 1000.0), fileBytes / 1048576.0 / (theirsMs / 1000.0));

    // The marks list at 10,000 marks: one paint of the view per scroll step.
    {
        // Declared before the panel, which is given a pointer to it, so the list outlives the
        // panel.
        marks::MarkList list;
        for (int i = 0; i < 10000; ++i) {
            marks::Mark mark = marks[static_cast<std::size_t>(i % 100)];
            // The hundred marks are reused in turn, so each copy gets its own record number, 0 to
            // 9999. Stretches shrink to a single record here.
            mark.first.recordNumber = mark.last.recordNumber = i;
            mark.note = QStringLiteral("Примечание к отметке, довольно длинное, чтобы обрезаться в столбце");
            list.Add(mark);
        }
        MarksPanel panel;
        panel.resize(MarksPanel::kWidth, 600);
        panel.SetMarks(&list);
        panel.show();
        // Lets the show and layout events run first, so they stay out of the first timing and the
        // scroll bar has its range.
        QCoreApplication::processEvents();
        QTableView *view = panel.View();
        std::vector<double> paints;
        for (int step = 0; step < 200; ++step) {
            // Moves down in even steps before the timer starts. With a maximum of 9980, step 50
            // goes to 2495.
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() * step / 200);
            QElapsedTimer timer;
            timer.start();
            // repaint() paints before it returns. update() would only queue the paint, and the
            // timer would miss it.
            view->viewport()->repaint();
            paints.push_back(Ms(timer));
        }
        std::printf("marks list 10000 marks: paint %.2f ms (median of 200 scroll steps, worst %.2f ms)\n",
                    bench::Median(paints), *std::max_element(paints.begin(), paints.end()));
    }

    // Adding a mark in the window on a 1080p frame: read, hash, list and strip.
    data.reset();
    index.reset();
    {
        TViewer_Form form;
        if (!bench::ShowAndOpen(form, dat, ind))
            return 1;
        std::vector<double> adds;
        for (int i = 0; i < 30; ++i) {
            testsupport::Click(form, QStringLiteral("R1But"));
            // Started after the click, so only the AddMarkItem action is measured.
            QElapsedTimer timer;
            timer.start();
            testsupport::Trigger(form, QStringLiteral("AddMarkItem"));
            adds.push_back(Ms(timer));
        }
        // The mark count is printed beside the number of timings, so a trigger that made no mark
        // shows up as a difference.
        std::printf("adding a mark on a 1920x1080 frame: %.2f ms (median of %zu, %d marks made)\n",
                    bench::Median(adds), adds.size(), form.Marks().Count());
        // Must be in place before close(): the question is modal and would otherwise wait for an
        // answer nobody gives.
        testsupport::ModalAnswers answers;
        answers.handle([](QDialog &dialog) { dialog.reject(); });
        form.close(); // "Сохранить отметки?" cancelled; the form goes with the scope
    }
    return 0;
}
