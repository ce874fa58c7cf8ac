/*
 * Runs one activity search from start to end and turns its outcome into text and an exit code. The
 * command line picks the archive: a folder of pairs, or one data file with its given or
 * neighbouring index. The scan then runs on a local event loop until it reports its end, and the
 * hit intervals are gathered into one string that is printed only when complete. An exception or
 * an error reported by the scan ends in a message on stderr and exit code 1.
 */
#include "export/ActivityCommand.h"

#include "archive/ArchiveError.h"
#include "archive/FolderArchive.h"
#include "archive/PairArchive.h"
#include "core/IndexSibling.h"
#include "core/RecordingPairs.h"
#include "core/TimeText.h"
#include "export/ActivityScan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kActivityErrorExit = 1;

void PrintActivity(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Returns the exit code, so a caller can report and leave in one return statement.
int FailActivity(const QString &message)
{
    PrintActivity(stderr, QStringLiteral("datview: ") + message + u'\n');
    return kActivityErrorExit;
}

archive::ArchiveFile OpenActivityFile(const QString &name)
{
    return archive::OpenArchiveFile(QFile::encodeName(name).toStdString());
}

} // namespace

QString ActivityTimeText(double frameTime)
{
    // Days since 1899-12-30, to the millisecond.
    const double ms = std::round((frameTime - 25569.0) * 86400000.0);
    // Checked before the cast, because converting a NaN, an infinity or a value beyond qint64 is
    // undefined. 25569 is 1970-01-01 in these days, so 25569.5 gives 43200000 ms and prints as
    // 1970-01-01 12:00:00.000.
    if (!std::isfinite(ms) || std::fabs(ms) > 1e17)
        return QStringLiteral("?");
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

int RunActivityCommand(const CommandLine &command)
{
    try {
        // The files stay open (and locked) for the whole scan.
        std::vector<archive::ArchiveFile> files;
        // Declared after files so that it is destroyed first: the pairs given to it point into
        // that vector.
        std::unique_ptr<archive::Archive> archive;
        if (!command.recording.isEmpty()) {
            const RecordingFiles found = PairsInFolder(command.recording.first());
            if (found.pairs.empty())
                return FailActivity(QStringLiteral("в папке нет файлов данных с индексом: ") +
                                    command.recording.first());
            files.reserve(found.pairs.size() * 2);
            std::vector<archive::PairOfFiles> pairs;
            for (const RecordingPair &pair : found.pairs) {
                files.push_back(OpenActivityFile(pair.dataFile));
                files.push_back(OpenActivityFile(pair.indexFile));
            }
            // Pointers are taken once files has all its elements, as a growing vector could move
            // them. Pair i sits at 2i and 2i + 1: pair 3 is files 6 and 7.
            for (std::size_t i = 0; i < found.pairs.size(); ++i)
                pairs.push_back({&files[2 * i], &files[2 * i + 1]});
            archive = std::make_unique<archive::FolderArchive>(std::move(pairs));
        } else {
            // An index named on the command line wins; the one beside the data file is looked for
            // only without it.
            QString index = command.indexFile;
            if (index.isEmpty())
                index = FindIndexSibling(command.dataFile);
            if (index.isEmpty())
                return FailActivity(QStringLiteral("нет индексного файла рядом с ") + command.dataFile);
            files.push_back(OpenActivityFile(command.dataFile));
            files.push_back(OpenActivityFile(index));
            archive = std::make_unique<archive::PairArchive>(files[0], files[1]);
        }

        ActivityParameters parameters;
        parameters.input = command.activityInput;
        if (command.activityRegion) {
            const auto &r = *command.activityRegion;
            parameters.region = {r[0], r[1], r[2], r[3]};
        }
        parameters.fromKey = command.fromKey;
        parameters.toKey = command.toKey;
        parameters.sensitivity = command.sensitivity;
        parameters.sampleRecord = command.sampleRecord;

        DecodePool pool;
        ActivityScan scan(*archive, pool, parameters);
        QEventLoop loop;
        QObject::connect(&scan, &ActivityScan::Finished, &loop, &QEventLoop::quit);
        scan.Start();
        // Start can finish before it returns, for instance on an empty archive or an unreadable
        // sample. The quit sent then comes before exec and has no effect, so entering the loop
        // would wait forever.
        if (scan.Running())
            loop.exec();
        if (!scan.Summary().error.isEmpty())
            return FailActivity(scan.Summary().error);

        const std::vector<activity::Interval> intervals = scan.Intervals();
        QString out;
        for (const activity::Interval &interval : intervals) {
            archive::IndexRecord first, last;
            archive->Record(interval.firstRecord, first);
            archive->Record(interval.lastRecord, last);
            // The peak is a share: 0.1234 prints as 12.3.
            out += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                       .arg(interval.firstRecord)
                       .arg(interval.lastRecord)
                       .arg(ActivityTimeText(first.FrameTime()), ActivityTimeText(last.FrameTime()))
                       .arg(interval.peak * 100.0, 0, 'f', 1);
        }
        out += QStringLiteral(
                   "Интервалов движения: %1; кадров входа %2 просмотрено: %3, пропущено повреждённых: %4\n")
                   .arg(intervals.size())
                   .arg(parameters.input)
                   .arg(scan.Summary().scanned)
                   .arg(scan.Summary().skipped);
        PrintActivity(stdout, out);
        return 0;
    } catch (const std::exception &error) {
        return FailActivity(QString::fromLocal8Bit(error.what()));
    }
}
