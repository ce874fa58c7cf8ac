// `datview --report` and `datview --verify REPORT` as run from a plain
// terminal with no display: the report written, its SHA-256 printed as
// sha256sum gives it, checked back, a changed frame caught, a target refused.
#include "archive/ArchiveFile.h"
#include "archive/FolderArchive.h"
#include "archive/PairArchive.h"
#include "export/MarksArchive.h"
#include "export/MarksFile.h"
#include "testing/CoreTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::TempArchive;

namespace {

// Runs the built program to its end and returns its exit code, stdout and stderr. The tests pass
// bare names such as ev.dat, so folder has to be the place where those names resolve.
testsupport::ProgramRun Datview(const QStringList &arguments, const QString &folder)
{
    return testsupport::RunWithoutDisplay(QStringLiteral(DATVIEW_BINARY), arguments, folder);
}

// Lower-case hex digest of the file as it is on disk now. A file that can't be opened gives a word
// that is no hex digest, so a comparison with a printed hash fails instead of matching by
// accident.
QString FileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// A case file with a point and a stretch on the archive.
bool WriteCase(const TempArchive &archive, const QString &path)
{
    const archive::ArchiveFile data =
        archive::OpenArchiveFile(QFile::encodeName(archive.datPath()).toStdString());
    const archive::ArchiveFile index =
        archive::OpenArchiveFile(QFile::encodeName(archive.indPath()).toStdString());
    const archive::PairArchive pair(data, index);
    CaseFile file;
    // Two marks, whatever the stretch spans: the count that writeAndVerify expects in the
    // program's output. The point sits on record 1, the record whose bytes that test later
    // changes, so the two must move together.
    file.marks = {
        marks::PointMark(MarkFrameOf(pair, 1), QStringLiteral("Машина")),
        marks::StretchMark(MarkFrameOf(pair, 2), MarkFrameOf(pair, 5), false, 1, QStringLiteral("Проход"))};
    WriteMarksFile(path, file, false, {});
    return true;
}

} // namespace

// Each test builds its own temporary folder, so none depends on files left by another or on the
// order they run in.
class ReportCommandTest : public QObject {
    Q_OBJECT

private slots:
    void writeAndVerify_data();
    void writeAndVerify();
    void refusals();
    void folderOfPairs();
};

// QtTest pairs this with writeAndVerify by name and runs that test once per row, each time with a
// fresh archive. Only the extension differs between the rows.
void ReportCommandTest::writeAndVerify_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("HTML") << "case.html";
    QTest::newRow("PDF") << "case.pdf";
}

void ReportCommandTest::writeAndVerify()
{
    QFETCH(QString, name);
    TempArchive archive(testsupport::SmallArchive(8), QStringLiteral("ev"));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    QVERIFY(WriteCase(archive, archive.path(QStringLiteral("case.marks.json"))));
    const testsupport::ProgramRun made =
        Datview({QStringLiteral("--report"), name, QStringLiteral("--marks"),
                 QStringLiteral("case.marks.json"), QStringLiteral("--case-number"), QStringLiteral("5/27"),
                 QStringLiteral("--examiner"), QStringLiteral("Петров"), QStringLiteral("ev.dat")},
                archive.dir());
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    const QString report = archive.path(name);
    // The whole of stdout is compared, so an extra line fails too. The program was given a bare
    // name but must print the full path, and the hash is recomputed from the finished file. The
    // two-argument arg() fills both places in one pass, so a percent sign in the path can't be
    // taken for a placeholder.
    QCOMPARE(made.out,
             QStringLiteral("Отчёт записан: %1\nSHA-256 отчёта: %2\n").arg(report, FileHash(report)));

    const testsupport::ProgramRun checked =
        Datview({QStringLiteral("--verify"), name, QStringLiteral("--archive"), QStringLiteral("ev.dat")},
                archive.dir());
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.err + checked.out));
    QCOMPARE(checked.out, QStringLiteral("Проверка пройдена: отметок 2.\n"));

    // One byte of the archive's marked frame changed: the check names the first mismatch.
    const samplegen::ArchiveRecord &marked = archive.records().at(1);
    QFile data(archive.datPath());
    // ReadWrite keeps the existing content, and the middle of the frame is picked so that the
    // change falls inside the marked image's bytes.
    QVERIFY(data.open(QIODevice::ReadWrite) && data.seek(marked.datOffset + marked.frameSize / 2));
    // peek leaves the position where it is, so the write below replaces this same byte. XOR with a
    // non-zero mask can't give the old value back: 0x41 becomes 0x51. The file size stays the
    // same.
    const char flipped = char(data.peek(1).at(0) ^ 0x10);
    QVERIFY(data.write(&flipped, 1) == 1);
    // Closing flushes the buffered byte; without it the next run could still read the old content.
    data.close();
    const testsupport::ProgramRun failed =
        Datview({QStringLiteral("--verify"), name, QStringLiteral("--archive"), QStringLiteral("ev.dat")},
                archive.dir());
    // A mismatch is a result of the check, so its text is expected on stdout, with exit code 1.
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.out.startsWith(QStringLiteral("SHA-256 файла ev.dat не совпадает")),
             qPrintable(failed.out));
}

void ReportCommandTest::refusals()
{
    TempArchive archive(testsupport::SmallArchive(4), QStringLiteral("ev"));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    QVERIFY(WriteCase(archive, archive.path(QStringLiteral("case.marks.json"))));
    // Used twice: as a report target that already exists, and as a file to verify that holds no
    // report data.
    QFile existing(archive.path(QStringLiteral("old.html")));
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("old") == 3);
    existing.close();
    QFile cut(archive.path(QStringLiteral("cut.marks.json")));
    // The text is 27 characters long and stops after a comma, so the parser runs out of input at
    // column 28, the position the table expects.
    QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write("{\"format\": \"datview-marks\",") > 0);
    cut.close();
    // err is a fragment looked for anywhere in stderr, not the full message.
    struct Case {
        QStringList arguments;
        int exitCode;
        QString err;
    };
    // Exit code 2 goes with options that don't fit together, such as --report without --marks; 1
    // goes with a file or target that is refused.
    const Case cases[] = {
        {{"--report", "old.html", "--marks", "case.marks.json", "ev.dat"}, 1, "Файл уже существует"},
        {{"--report", "new.html", "--marks", "cut.marks.json", "ev.dat"},
         1,
         "cut.marks.json: строка 1, столбец 28"},
        {{"--report", "new.html", "ev.dat"}, 2, "для --report нужен --marks"},
        {{"--report", "new.txt", "--marks", "case.marks.json", "ev.dat"}, 1, ".html или .pdf"},
        {{"--marks", "case.marks.json", "ev.dat"}, 2, "только с --report"},
        {{"--verify", "old.html", "--archive", "ev.dat"}, 1, "нет машиночитаемого блока"},
    };
    for (const Case &c : cases) {
        const testsupport::ProgramRun run = Datview(c.arguments, archive.dir());
        QVERIFY2(run.exitCode == c.exitCode && run.err.contains(c.err),
                 qPrintable(c.arguments.join(' ') + ": " + QString::number(run.exitCode) + " " + run.err));
    }
    // Refusing must leave no trace: the old report keeps its bytes, and neither refused run aimed
    // at new.html may have created it.
    QFile kept(archive.path(QStringLiteral("old.html")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(archive.path(QStringLiteral("new.html"))));
}

void ReportCommandTest::folderOfPairs()
{
    // A recording of three pairs in a folder: the report names each mark's pair, and checks back.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("day"));
    QVERIFY(QDir().mkpath(folder));
    samplegen::ArchiveOptions options = testsupport::SmallArchive(12);
    std::vector<samplegen::PairFileNames> names;
    samplegen::WritePairs(QFile::encodeName(folder).toStdString(), "rec", options, 3, 0, 0, &names);
    {
        // This scope ends before the program starts, so the run below works only from what is on
        // disk.
        std::vector<archive::ArchiveFile> files;
        for (const samplegen::PairFileNames &name : names) {
            files.push_back(archive::OpenArchiveFile(name.dataFile));
            files.push_back(archive::OpenArchiveFile(name.indexFile));
        }
        // Pointers into the vector are taken only once it is full, since a later push_back could
        // move the elements. Pair k, counted from 0, uses files[2k] for data and files[2k+1] for
        // the index, so the third takes 4 and 5.
        const archive::FolderArchive recording(
            {{&files[0], &files[1]}, {&files[2], &files[3]}, {&files[4], &files[5]}});
        CaseFile file;
        file.marks = {marks::PointMark(MarkFrameOf(recording, 10), QStringLiteral("в третьей паре"))};
        // Guards the setup: if record 10 fell in another pair, the rest would no longer test a
        // mark outside the first one.
        QCOMPARE(file.marks[0].first.pairFile, QStringLiteral("rec_03.dat"));
        WriteMarksFile(dir.filePath(QStringLiteral("case.marks.json")), file, false, {});
    }
    const testsupport::ProgramRun made =
        Datview({QStringLiteral("--report"), QStringLiteral("r.html"), QStringLiteral("--marks"),
                 QStringLiteral("case.marks.json"), QStringLiteral("day")},
                dir.path());
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    QVERIFY2(made.err.isEmpty(), qPrintable(made.err)); // every mark matched
    const testsupport::ProgramRun checked = Datview({QStringLiteral("--verify"), QStringLiteral("r.html"),
                                                     QStringLiteral("--archive"), QStringLiteral("day")},
                                                    dir.path());
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.err + checked.out));
    QCOMPARE(checked.out, QStringLiteral("Проверка пройдена: отметок 1.\n"));
    QFile report(dir.filePath(QStringLiteral("r.html")));
    QVERIFY(report.open(QIODevice::ReadOnly));
    // One data entry per pair, though only the third pair carries a mark. The search is on raw
    // bytes, so it also depends on the space after the colon.
    QCOMPARE(report.readAll().count("\"role\": \"data\""), 3);
}

DATVIEW_GUILESS_TEST_MAIN(ReportCommandTest)
#include "report_command_test.moc"
