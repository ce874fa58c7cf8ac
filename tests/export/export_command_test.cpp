// `datview --export`: usage errors, exit codes, no qualifying record, an
// existing target, an ambiguous index, signals and a closed pipe, and every
// run without any display (no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM).
#include "core/CommandLine.h"
#include "export/ExportCommand.h"
#include "testing/CoreTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Run = testsupport::ProgramRun;

// The arguments name files relatively, such as sample.dat, so folder must be the one that holds
// the archive for them to resolve.
Run Datview(const QStringList &arguments, const QString &folder)
{
    return testsupport::RunWithoutDisplay(QStringLiteral(DATVIEW_BINARY), arguments, folder);
}

// The expected counts in the rows below rest on these numbers: four frames make "Записано кадров:
// 4", and with two inputs records 1 and 3 (counted from 0) belong to input 2.
samplegen::ArchiveOptions FourFrames()
{
    samplegen::ArchiveOptions options;
    options.frames = 4; // 14:07:09 to 14:07:12, inputs 1, 2, 1, 2
    options.width = 64;
    options.height = 48;
    options.inputs = 2;
    return options;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// of contents, not as an error of its own.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries count, so a temporary file with a leading dot left in the folder changes the
// result.
QStringList Listing(const QString &folder)
{
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // This sort is case-sensitive, which puts sample.IND before sample.dat; the expected lists are
    // written or sorted in the same order.
    entries.sort();
    return entries;
}

// Runs the command in a child process of its own (signal dispositions and a
// closed stdout stay there); returns its wait status.
int InChild(const std::function<int()> &run)
{
    // The child inherits a copy of unflushed stdout text and would print it a second time, or into
    // the pipe of closedPipeIsAnError, if the command flushed stdout there.
    std::fflush(stdout);
    const pid_t child = ::fork();
    // _exit ends the child without running the test program's exit handlers or returning into
    // QtTest. Only the low eight bits of the result reach the parent, and 128 + 15 = 143 still
    // fits.
    if (child == 0)
        ::_exit(run());
    int status = 0;
    // WIFEXITED is false for -1, because its low seven bits are set, so a failed fork or wait
    // fails the caller's first check.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

} // namespace

// Most tests start the built program through Datview and judge its exit code, its two output
// streams and the folder afterwards. The signal and pipe tests call RunExportCommand in a forked
// child instead, because they need to act in the middle of the run or replace its stdout. Each
// test or row makes an archive of its own, so files written by one cannot disturb the next.
class ExportCommandTest : public QObject {
    Q_OBJECT

private slots:
    void exitCodes_data();
    void exitCodes();
    void lockedArchive();
    void existingTarget_data();
    void existingTarget();
    void ambiguousIndex();
    void signalCancels_data();
    void signalCancels();
    void closedPipeIsAnError();
};

// Exit code 0 means a finished export, 1 an export that could not be made, 2 a command line that
// makes no sense. stdoutStart is compared just for code 0 and stderrHas just for the others; an
// empty output asks for no file.
void ExportCommandTest::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments"); // in the archive's folder: sample.dat, sample.IND, alone.dat
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<QString>("output"); // what must exist afterwards
    // The trailing space matters: exitCodes takes the manifest's path from directly behind this
    // text, by its length.
    const QString done = QStringLiteral("Экспорт завершён. Записано кадров: 4. Пропущено записей: 0. ");
    QTest::newRow("mkv") << QStringList{"--export", "out.mkv", "sample.dat"} << 0 << done << ""
                         << "out.mkv";
    QTest::newRow("--force with nothing to replace")
        << QStringList{"--export", "out.mkv", "--force", "sample.dat"} << 0 << done << ""
        << "out.mkv";
    QTest::newRow("avi, index given")
        << QStringList{"--export", "out.avi", "sample.dat", "sample.IND"} << 0 << done << ""
        << "out.avi.sha256.txt";
    // The name has no extension to choose a format by; the result is a folder of files with its
    // own SHA256SUMS.
    QTest::newRow("a new folder") << QStringList{"--export", "frames/", "sample.dat"} << 0 << done << ""
                                  << "frames/SHA256SUMS";
    // Input 2 has the records at 14:07:10 and 14:07:12. The second lies past the end at 14:07:11.5
    // and the record at 14:07:11 is of input 1, so one frame is left. Both a space and a T between
    // date and time are accepted.
    QTest::newRow("one input, a stretch")
        << QStringList{"--export",  "in2.mkv",
                       "--input",   "2",
                       "--from",    "2004-03-05 14:07:10",
                       "--to",      "2004-03-05T14:07:11.5",
                       "sample.dat"}
        << 0 << QStringLiteral("Экспорт завершён. Записано кадров: 1. Пропущено записей: 0. ") << ""
        << "in2.mkv";
    // The records are from 2004, so a start in 2010 leaves none. The command line itself is valid,
    // hence code 1 and not 2.
    QTest::newRow("no qualifying record")
        << QStringList{"--export", "none.mkv", "--from", "2010-01-01 00:00:00", "sample.dat"} << 1 << ""
        << "В выбранном промежутке нет записей."
        << "";
    // alone.dat is a copy of the data file made by exitCodes, with no index of the same base name
    // next to it.
    QTest::newRow("no index beside the data file") << QStringList{"--export", "a.mkv", "alone.dat"} << 1 << ""
                                                   << "Cannot open file "
                                                   << "";
    QTest::newRow("missing data file") << QStringList{"--export", "a.mkv", "missing.dat"} << 1 << ""
                                       << "Cannot open file "
                                       << "";
    QTest::newRow("target of no known kind") << QStringList{"--export", "out.mp4", "sample.dat"} << 2 << ""
                                             << "ЦЕЛЬ должна оканчиваться на .mkv или .avi"
                                             << "";
    // Both times are well formed, but their order can be judged without opening the archive, so
    // this counts as a usage error with its own message.
    QTest::newRow("From after To") << QStringList{"--export",  "o.mkv",
                                                  "--from",    "2004-03-05 14:07:12",
                                                  "--to",      "2004-03-05 14:07:11",
                                                  "sample.dat"}
                                   << 2 << ""
                                   << "Начало промежутка позже его конца."
                                   << "";
    QTest::newRow("no data file") << QStringList{"--export", "o.mkv"} << 2 << ""
                                  << "Использование:"
                                  << "";
    QTest::newRow("bad time") << QStringList{"--export", "o.mkv", "--to", "noon", "sample.dat"} << 2 << ""
                              << "Использование:"
                              << "";
}

void ExportCommandTest::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrHas);
    QFETCH(QString, output);

    testsupport::TempArchive archive(FourFrames());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    // QFile::copy does not overwrite and returns false when the target is there already, which is
    // just as good here.
    QVERIFY(QFile::copy(archive.datPath(), archive.path(QStringLiteral("alone.dat"))) ||
            QFile::exists(archive.path(QStringLiteral("alone.dat"))));
    // Taken before the program runs, so that the comparison at the end can show a change made by
    // the export.
    const QByteArray dat = [&] {
        QFile f(archive.datPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    const Run run = Datview(arguments, archive.dir());
    QVERIFY2(!run.crashed, qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QVERIFY2(run.out.startsWith(stdoutStart), qPrintable(run.out));
        QCOMPARE(run.out.count(u'\n'), 1); // one line
        // The manifest's name, then its own SHA-256 for a case record.
        const QString hashLabel = QStringLiteral(" SHA-256 манифеста: ");
        // The line reads: the counts, the manifest's path, this label, the hash. Finding the label
        // gives the end of the path, whatever characters the path contains.
        const qsizetype at = run.out.indexOf(hashLabel);
        QVERIFY2(at > 0, qPrintable(run.out));
        // ReadAll opens this path from the test's own working directory, not the program's, so the
        // printed path has to resolve from there too; otherwise the hash below is that of empty
        // data and differs.
        const QString manifest = run.out.mid(stdoutStart.size(), at - stdoutStart.size());
        QVERIFY2(manifest.endsWith(QStringLiteral(".sha256.txt")), qPrintable(run.out));
        QCOMPARE(run.out.mid(at + hashLabel.size()).trimmed(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(ReadAll(manifest), QCryptographicHash::Sha256).toHex()));
    } else {
        // A failed run must keep stdout empty, so that a caller reading it does not take an error
        // text for a result.
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
        QStringList left =
            QDir(archive.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, QStringList({"alone.dat", "sample.IND", "sample.dat"})); // nothing written
    }
    if (!output.isEmpty())
        QVERIFY2(QFile::exists(archive.path(output)), qPrintable(output));
    // Checked after success and failure alike: the data file must be byte for byte what it was.
    QFile f(archive.datPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), dat);
}

void ExportCommandTest::lockedArchive()
{
    testsupport::TempArchive archive;
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    // The lock is held by this process while the program runs as another one, and has to stay in
    // scope until that run has ended.
    const testsupport::FileLock lock(archive.datPath()); // as a viewer that has it open
    QVERIFY(lock.locked());
    const Run run =
        Datview({QStringLiteral("--export"), QStringLiteral("out.mkv"), archive.datPath()}, archive.dir());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Cannot open file ") + archive.datPath()), qPrintable(run.err));
    QVERIFY(!QFile::exists(archive.path(QStringLiteral("out.mkv"))));
}

// A manifest without its video blocks the export just as the video does, since both names are
// going to be written.
void ExportCommandTest::existingTarget_data()
{
    QTest::addColumn<QStringList>("existing"); // files there before the export, with old content
    QTest::addColumn<bool>("force");
    QTest::newRow("the video") << QStringList{"out.mkv"} << false;
    QTest::newRow("only the manifest") << QStringList{"out.mkv.sha256.txt"} << false;
    QTest::newRow("both, --force") << QStringList{"out.mkv", "out.mkv.sha256.txt"} << true;
    QTest::newRow("only the manifest, --force") << QStringList{"out.mkv.sha256.txt"} << true;
}

// Without --force the refusal must name each file in the way and leave its old content; with it,
// both files are new and nothing else remains in the folder.
void ExportCommandTest::existingTarget()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, force);
    testsupport::TempArchive archive(FourFrames());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    for (const QString &name : existing) {
        QFile file(archive.path(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier evidence\n") > 0);
    }
    QStringList arguments{QStringLiteral("--export"), QStringLiteral("out.mkv"),
                          QStringLiteral("sample.dat")};
    // Index 2 is directly behind the target: --export out.mkv --force sample.dat.
    if (force)
        arguments.insert(2, QStringLiteral("--force"));
    const Run run = Datview(arguments, archive.dir());
    QVERIFY2(!run.crashed, qPrintable(run.err));
    if (!force) {
        QCOMPARE(run.exitCode, 1);
        for (const QString &name : existing)
            QVERIFY2(run.err.contains(archive.path(name)), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral(": уже существует; --force заменяет видео и его манифест")),
                 qPrintable(run.err));
        for (const QString &name : existing)
            QCOMPARE(ReadAll(archive.path(name)), QByteArray("earlier evidence\n"));
        QStringList expected = QStringList({"sample.IND", "sample.dat"}) + existing;
        expected.sort();
        QCOMPARE(Listing(archive.dir()), expected);
    } else {
        QCOMPARE(run.exitCode, 0);
        QVERIFY(ReadAll(archive.path(QStringLiteral("out.mkv.sha256.txt")))
                    .startsWith("# datview export manifest"));
        // The old content is 17 bytes long, so a size over 1000 can only be a newly written video.
        QVERIFY(ReadAll(archive.path(QStringLiteral("out.mkv"))).size() > 1000);
        QCOMPARE(Listing(archive.dir()),
                 QStringList({"out.mkv", "out.mkv.sha256.txt", "sample.IND", "sample.dat"}));
    }
}

// Renaming the index to ev.IN1 and copying it to ev.IN2 leaves two equally good candidates and no
// ev.IND, so the program has to ask for a choice.
void ExportCommandTest::ambiguousIndex()
{
    testsupport::TempArchive archive(FourFrames(), QStringLiteral("ev"));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    QVERIFY(QFile::rename(archive.indPath(), archive.path(QStringLiteral("ev.IN1"))));
    QVERIFY(QFile::copy(archive.path(QStringLiteral("ev.IN1")), archive.path(QStringLiteral("ev.IN2"))));
    const Run run = Datview({QStringLiteral("--export"), QStringLiteral("out.mkv"), QStringLiteral("ev.dat")},
                            archive.dir());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("рядом с файлом данных несколько индексных файлов")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(archive.path(QStringLiteral("ev.IN1"))) &&
                 run.err.contains(archive.path(QStringLiteral("ev.IN2"))),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("ФАЙЛ_IND")), qPrintable(run.err));
    // No file ending in .IND exists here, so the message must not mention one. The placeholder
    // ФАЙЛ_IND checked above has an underscore before IND and does not match.
    QVERIFY(!run.err.contains(QStringLiteral(".IND")));
    // Naming one settles it.
    const Run chosen = Datview({QStringLiteral("--export"), QStringLiteral("out.mkv"),
                                QStringLiteral("ev.dat"), QStringLiteral("ev.IN2")},
                               archive.dir());
    QCOMPARE(chosen.exitCode, 0);
}

void ExportCommandTest::signalCancels_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("late"); // after every frame, while the end is written and synced
    QTest::newRow("SIGINT, mkv") << SIGINT << "out.mkv" << false;
    QTest::newRow("SIGTERM, folder") << SIGTERM << "frames/" << false;
    QTest::newRow("SIGHUP, avi") << SIGHUP << "out.avi" << false;
    QTest::newRow("late SIGINT, mkv") << SIGINT << "out.mkv" << true;
    QTest::newRow("late SIGTERM, folder") << SIGTERM << "frames/" << true;
}

// The command has to catch the signal, undo its work and return 128 plus the signal number itself:
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
void ExportCommandTest::signalCancels()
{
    QFETCH(int, signal);
    QFETCH(QString, target);
    QFETCH(bool, late);
    testsupport::TempArchive archive(FourFrames());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QStringList before = Listing(archive.dir());
    // The paths are absolute because the child keeps the test's working directory and not the
    // archive's.
    const CommandLine command = ParseCommandLine(
        {QStringLiteral("datview"), QStringLiteral("--export"), archive.path(target), archive.datPath()});
    QCOMPARE(command.action, CommandLine::Action::Export);
    // The signal arrives in the middle of the export, after frames have been
    // written; or late, at the first look after all four were (the export has
    // said its last "4 of 4" and goes on to write the end and sync).
    const int status = InChild([&] {
        int allWritten = 0;
        return RunExportCommand(command, [&](std::int64_t done, std::int64_t total) {
            // Counts the calls that report all frames done. The first comes with the last frame,
            // the second when the export looks again before finishing; total > 0 keeps a report of
            // 0 of 0 from counting.
            allWritten += total > 0 && done == total ? 1 : 0;
            if (late ? allWritten == 2 : done == 2)
                ::kill(::getpid(), signal);
            // Returning true asks to go on, so a cancel can come only from the command's own
            // handling of the signal.
            return true;
        });
    });
    QVERIFY2(WIFEXITED(status), "killed by the signal instead of cancelling");
    QCOMPARE(WEXITSTATUS(status), 128 + signal);
    QCOMPARE(Listing(archive.dir()), before); // nothing left behind, hidden or not
}

// Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. The
// command must survive that and report the lost output as exit code 1.
void ExportCommandTest::closedPipeIsAnError()
{
    testsupport::TempArchive archive(FourFrames());
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const CommandLine command =
        ParseCommandLine({QStringLiteral("datview"), QStringLiteral("--export"),
                          archive.path(QStringLiteral("out.mkv")), archive.datPath()});
    const int status = InChild([&] {
        // The pipe is made in the child, after the fork, so no other process holds its reading end
        // open. 99 sets a failed setup apart from the expected 1.
        int ends[2];
        if (::pipe(ends) != 0)
            return 99;
        ::close(ends[0]); // no reader: as `| head -1` once head has gone
        ::dup2(ends[1], STDOUT_FILENO);
        return RunExportCommand(command);
    });
    QVERIFY2(WIFEXITED(status), "killed by SIGPIPE");
    QCOMPARE(WEXITSTATUS(status), 1);
    // The result line is printed after the files have been put in place, so losing the line does
    // not take the export with it.
    QVERIFY(QFile::exists(archive.path(QStringLiteral("out.mkv.sha256.txt")))); // the export itself completed
}

DATVIEW_GUILESS_TEST_MAIN(ExportCommandTest)
#include "export_command_test.moc"
