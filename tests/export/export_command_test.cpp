// `datview --export`: usage errors, exit codes, no qualifying record, and every
// run without any display (no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM).
#include "testing/CoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

Run Datview(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(DATVIEW_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class ExportCommandTest : public QObject {
    Q_OBJECT

private slots:
    void exitCodes_data();
    void exitCodes();
    void lockedArchive();
};

void ExportCommandTest::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments"); // in the archive's folder: sample.dat, sample.IND, alone.dat
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<QString>("output"); // what must exist afterwards
    const QString done = QStringLiteral("Экспорт завершён. Записано кадров: 4. Пропущено записей: 0. ");
    QTest::newRow("mkv") << QStringList{"--export", "out.mkv", "sample.dat"} << 0 << done << ""
                         << "out.mkv";
    QTest::newRow("avi, index given")
        << QStringList{"--export", "out.avi", "sample.dat", "sample.IND"} << 0 << done << ""
        << "out.avi.sha256.txt";
    QTest::newRow("a new folder") << QStringList{"--export", "frames/", "sample.dat"} << 0 << done << ""
                                  << "frames/SHA256SUMS";
    QTest::newRow("one input, a stretch")
        << QStringList{"--export",  "in2.mkv",
                       "--input",   "2",
                       "--from",    "2004-03-05 14:07:10",
                       "--to",      "2004-03-05T14:07:11.5",
                       "sample.dat"}
        << 0 << QStringLiteral("Экспорт завершён. Записано кадров: 1. Пропущено записей: 0. ") << ""
        << "in2.mkv";
    QTest::newRow("no qualifying record")
        << QStringList{"--export", "none.mkv", "--from", "2010-01-01 00:00:00", "sample.dat"} << 1 << ""
        << "В выбранном промежутке нет записей."
        << "";
    QTest::newRow("no index beside the data file") << QStringList{"--export", "a.mkv", "alone.dat"} << 1 << ""
                                                   << "Cannot open file "
                                                   << "";
    QTest::newRow("missing data file") << QStringList{"--export", "a.mkv", "missing.dat"} << 1 << ""
                                       << "Cannot open file "
                                       << "";
    QTest::newRow("target of no known kind") << QStringList{"--export", "out.mp4", "sample.dat"} << 2 << ""
                                             << "must end in .mkv or .avi"
                                             << "";
    QTest::newRow("From after To") << QStringList{"--export",  "o.mkv",
                                                  "--from",    "2004-03-05 14:07:12",
                                                  "--to",      "2004-03-05 14:07:11",
                                                  "sample.dat"}
                                   << 2 << ""
                                   << "Начало промежутка позже его конца."
                                   << "";
    QTest::newRow("no data file") << QStringList{"--export", "o.mkv"} << 2 << ""
                                  << "Usage:"
                                  << "";
    QTest::newRow("bad time") << QStringList{"--export", "o.mkv", "--to", "noon", "sample.dat"} << 2 << ""
                              << "Usage:"
                              << "";
}

void ExportCommandTest::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrHas);
    QFETCH(QString, output);

    samplegen::ArchiveOptions options;
    options.frames = 4; // 14:07:09 to 14:07:12, inputs 1, 2, 1, 2
    options.width = 64;
    options.height = 48;
    options.inputs = 2;
    testsupport::TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    QVERIFY(QFile::copy(archive.datPath(), archive.path(QStringLiteral("alone.dat"))) ||
            QFile::exists(archive.path(QStringLiteral("alone.dat"))));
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
        QVERIFY2(run.out.trimmed().endsWith(QStringLiteral(".sha256.txt")), qPrintable(run.out));
    } else {
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
        QStringList left =
            QDir(archive.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, QStringList({"alone.dat", "sample.IND", "sample.dat"})); // nothing written
    }
    if (!output.isEmpty())
        QVERIFY2(QFile::exists(archive.path(output)), qPrintable(output));
    QFile f(archive.datPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), dat);
}

void ExportCommandTest::lockedArchive()
{
    testsupport::TempArchive archive;
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const testsupport::FileLock lock(archive.datPath()); // as a viewer that has it open
    QVERIFY(lock.locked());
    const Run run =
        Datview({QStringLiteral("--export"), QStringLiteral("out.mkv"), archive.datPath()}, archive.dir());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Cannot open file ") + archive.datPath()), qPrintable(run.err));
    QVERIFY(!QFile::exists(archive.path(QStringLiteral("out.mkv"))));
}

DATVIEW_GUILESS_TEST_MAIN(ExportCommandTest)
#include "export_command_test.moc"
