/*
 * Runs the two report commands: writing a case report and checking one against an archive. Both
 * open the recording through Open, hand its archive to the report code with a progress callback
 * that stops on a signal, and turn the outcome into an exit code. Exceptions end in the outer
 * catch, which prints the message to stderr and returns 1.
 */
#include "export/ReportCommand.h"

#include "archive/PairArchive.h"
#include "core/IndexSibling.h"
#include "core/RecordingPairs.h"
#include "export/CancelSignals.h"
#include "export/CaseReport.h"
#include "export/MarksArchive.h"
#include "export/MarksFile.h"
#include "export/OpenedRecording.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kErrorExitCode = 1;

// Returns false when not all bytes were written or the flush failed. The flush matters because a
// full disk or closed pipe may show only when the buffer is emptied.
bool Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream) ==
                         static_cast<std::size_t>(bytes.size());
    return std::fflush(stream) == 0 && written;
}

int Fail(const QString &message)
{
    Print(stderr, QStringLiteral("datview: ") + message + u'\n');
    return kErrorExitCode;
}

// The recording's files opened as the window opens them: one pair (the index beside the
// data file unless named), or every pair of a folder in the recording's order.
struct OpenedPair {
    // Declared before recording so that it is destroyed after it: the archive refers to these
    // files.
    std::vector<std::unique_ptr<archive::ArchiveFile>> files;
    std::unique_ptr<archive::Archive> recording;
    std::unique_ptr<OpenedRecording> folder;
    // Valid only after Open has returned, since before that neither folder nor recording is set.
    const archive::Archive &archive() const { return folder ? folder->Archive() : *recording; }
};

std::unique_ptr<archive::ArchiveFile> OpenNamed(const QString &name)
{
    return std::make_unique<archive::ArchiveFile>(
        archive::OpenArchiveFile(QFile::encodeName(name).toStdString()));
}

// An index named on the command line wins without a search. Otherwise the neighbour is looked up,
// and an empty answer becomes an error that asks the user to name the index.
QString IndexFor(const CommandLine &command)
{
    if (!command.indexFile.isEmpty())
        return command.indexFile;
    const QString sibling = FindIndexSibling(command.dataFile);
    if (sibling.isEmpty())
        throw ReportError((QStringLiteral("нет однозначного индексного файла рядом с ") + command.dataFile +
                           QStringLiteral("; укажите ФАЙЛ_IND"))
                              .toUtf8()
                              .toStdString());
    return sibling;
}

// Fills exactly one side of pair: folder when the command lists a recording, otherwise files and
// recording. Files left out of a folder are only a warning, and the command goes on with the
// others.
void Open(const CommandLine &command, OpenedPair &pair)
{
    if (!command.recording.isEmpty()) {
        // A folder or several data files: one recording of pairs, the files left out named.
        pair.folder = std::make_unique<OpenedRecording>(command.recording);
        if (!pair.folder->LeftOut().empty())
            Print(stderr, LeftOutText(pair.folder->LeftOut()) + u'\n');
        return;
    }
    pair.files.push_back(OpenNamed(command.dataFile));
    pair.files.push_back(OpenNamed(IndexFor(command)));
    pair.recording = std::make_unique<archive::PairArchive>(*pair.files[0], *pair.files[1]);
}

} // namespace

// Judges by the last suffix alone, ignoring case, and does not open the file: "case.v2.PDF" is a
// report, "case.pdf.txt" is not.
bool IsReportTarget(const QString &target)
{
    const QString suffix = QFileInfo(target).suffix().toLower();
    return suffix == QStringLiteral("html") || suffix == QStringLiteral("htm") ||
           suffix == QStringLiteral("pdf");
}

int RunReportCommand(const CommandLine &command)
{
    // Created before the archive is opened and kept to the end of the function, so it spans all
    // the work.
    const CancelSignals cancelSignals;
    try {
        OpenedPair pair;
        Open(command, pair);
        CaseFile file;
        try {
            // Caught apart from the outer handler so that the message can name the case file.
            file = ReadMarksFile(command.marksFile);
        } catch (const MarksFileError &e) {
            return Fail(QStringLiteral("файл отметок ") + command.marksFile + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
        }
        ReportRequest request;
        request.archive = &pair.archive();
        // The marks are moved out of file, so the comparison further down has to use
        // request.marks.
        request.marks = std::move(file.marks);
        request.caseNumber = command.caseNumber;
        request.examiner = command.examiner;
        request.target = command.reportTarget;
        request.progress = [](std::int64_t, std::int64_t) { return CancelSignals::Caught() == 0; };
        const ReportResult result = WriteCaseReport(request);
        // Follows the shell's convention of 128 plus the signal number: an interrupt, signal 2,
        // gives 130.
        if (result.cancelled)
            return 128 + CancelSignals::Caught();
        int differ = 0;
        // Each mark is looked up again in the archive. Marks that differ produce a warning on
        // stderr but leave the exit code alone, because the report has been written.
        for (const marks::Mark &mark : request.marks)
            differ += marks::MatchMark(mark, LookupIn(pair.archive())) == marks::Match::Matches ? 0 : 1;
        if (differ > 0)
            Print(stderr, QStringLiteral("datview: отметок, не совпадающих с записью: %1\n").arg(differ));
        // Both values go into one arg call, so a "%2" inside the path is kept as text and not
        // replaced by the hash. If stdout fails the code is 1, though the report exists.
        return Print(stdout, QStringLiteral("Отчёт записан: %1\nSHA-256 отчёта: %2\n")
                                 .arg(command.reportTarget, result.sha256))
                   ? 0
                   : kErrorExitCode;
    } catch (const std::exception &e) {
        return Fail(QString::fromUtf8(e.what()));
    }
}

int RunVerifyReportCommand(const CommandLine &command)
{
    const CancelSignals cancelSignals;
    try {
        if (command.dataFile.isEmpty() && command.recording.isEmpty())
            return Fail(QStringLiteral("для проверки отчёта нужен --archive ФАЙЛ_DAT"));
        OpenedPair pair;
        Open(command, pair);
        const ReportVerifyResult result =
            VerifyCaseReport(command.verifyTarget, pair.archive(),
                             [](std::int64_t, std::int64_t) { return CancelSignals::Caught() == 0; });
        // Asked before the result is used, so a check stopped halfway is not reported as a
        // mismatch.
        if (CancelSignals::Caught() != 0)
            return 128 + CancelSignals::Caught();
        if (!Print(stdout, result.message + u'\n'))
            return kErrorExitCode;
        return result.passed ? 0 : kErrorExitCode;
    } catch (const std::exception &e) {
        return Fail(QString::fromUtf8(e.what()));
    }
}
