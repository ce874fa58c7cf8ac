// The command line (both forms, help, usage errors) and finding an index
// file beside a data file.
#include "core/CommandLine.h"
#include "core/IndexSibling.h"
#include "core/TimeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

std::optional<std::int64_t> Key(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return TimeKeyOf(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void actions_data();
    void actions();
    void recording_data();
    void recording();
    void exportFields();
    void times_data();
    void times();
    void sibling_data();
    void sibling();
};

void CommandLineTest::actions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("dataFile"); // relative to the current folder
    QTest::addColumn<QString>("indexFile");
    QTest::addColumn<QString>("firstLine"); // of the message printed on exit

    using A = CommandLine::Action;
    const QString usage = QStringLiteral("Использование: datview [ФАЙЛ_DAT [ФАЙЛ_IND]]");
    const auto none = [](const char *name, const QStringList &arguments, A action, const char *data = "",
                         const char *index = "") {
        QTest::newRow(name) << arguments << action << 0 << QString::fromUtf8(data) << QString::fromUtf8(index)
                            << QString();
    };
    const auto exits = [](const char *name, const QStringList &arguments, int code, const QString &line) {
        QTest::newRow(name) << arguments << A::Exit << code << QString() << QString() << line;
    };
    const auto usageError = [&](const char *name, const QStringList &arguments, const char *problem) {
        exits(name, arguments, 2, QStringLiteral("datview: ") + QString::fromUtf8(problem));
    };
    none("nothing", {}, A::ShowWindow);
    none("data file", {"a.dat"}, A::ShowWindow, "a.dat");
    none("data and index", {"a.dat", "b.IND"}, A::ShowWindow, "a.dat", "b.IND");
    none("a dash name after --", {"--", "-a.dat"}, A::ShowWindow, "-a.dat");
    none("export", {"--export", "out.mkv", "a.dat"}, A::Export, "a.dat");
    exits("help", {"--help"}, 0, usage);
    exits("version", {"--version"}, 0, QStringLiteral("datview 1.0.0"));
    usageError("too many arguments", {"a", "b", "c"}, "слишком много аргументов");
    usageError("unknown option", {"--frobnicate", "a.dat"}, "неизвестный параметр: --frobnicate");
    usageError("unknown short option", {"-q", "a.dat"}, "неизвестный параметр: -q");
    usageError("export without a data file", {"--export", "out.mkv"}, "для --export нужен ФАЙЛ_DAT");
    usageError("export target missing", {"a.dat", "--export"}, "нет значения после --export");
    usageError("export target empty", {"--export", "", "a.dat"}, "для --export нужна ЦЕЛЬ");
    usageError("from without export", {"--from", "2004-03-05 14:00:00", "a.dat"},
               "--from, --to, --input и --force указываются только с --export");
    usageError("bad time", {"--export", "o.mkv", "--to", "yesterday", "a.dat"},
               "--to: не время вида ГГГГ-ММ-ДД ЧЧ:ММ:СС: yesterday");
    usageError("input 0", {"--export", "o.mkv", "--input", "0", "a.dat"},
               "--input принимает номер входа от 1 до 16");
    usageError("input 17", {"--export", "o.mkv", "--input", "17", "a.dat"},
               "--input принимает номер входа от 1 до 16");
    usageError("input twice", {"--export", "o.mkv", "--input", "1", "--input", "2", "a.dat"},
               "--input задан больше одного раза");
    usageError("verify with export options", {"--verify", "o.mkv", "--force"},
               "с --verify указывается только --archive");
    usageError("verify target empty", {"--verify", ""}, "для --verify нужна ЦЕЛЬ");
    usageError("verify with a file but no archive", {"--verify", "o.mkv", "a.dat"},
               "слишком много аргументов");
    usageError("archive with three files", {"--verify", "o.mkv", "--archive", "a.dat", "b.IND", "c", "d"},
               "слишком много аргументов");
    usageError("archive with two files after it", {"--verify", "o.mkv", "--archive", "a.dat", "b.IND", "c"},
               "--archive принимает ФАЙЛ_DAT [ФАЙЛ_IND]");
    usageError("archive without verify", {"--archive", "a.dat"}, "--archive указывается только с --verify");
    none("report", {"--report", "r.html", "--marks", "c.marks.json", "a.dat"}, A::Report, "a.dat");
    usageError("report without marks", {"--report", "r.html", "a.dat"}, "для --report нужен --marks ФАЙЛ");
    usageError("report without a data file", {"--report", "r.html", "--marks", "c.marks.json"},
               "для --report нужен ФАЙЛ_DAT");
    usageError("report with export options", {"--report", "r.html", "--marks", "c", "--force", "a.dat"},
               "с --report указываются только --marks, --case-number и --examiner");
    usageError("marks without report", {"--marks", "c.marks.json", "a.dat"},
               "--marks, --case-number и --examiner указываются только с --report");
}

void CommandLineTest::actions()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(int, exitCode);
    QFETCH(QString, dataFile);
    QFETCH(QString, indexFile);
    QFETCH(QString, firstLine);

    const CommandLine command = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/datview")} + arguments);
    QCOMPARE(command.action, action);
    QCOMPARE(command.exitCode, exitCode);
    if (action == CommandLine::Action::Exit) {
        QCOMPARE(command.message.section(u'\n', 0, 0), firstLine);
        // Usage errors name the problem, then show the usage; help shows every form and option.
        const QString usage =
            QStringLiteral("Использование: datview [ФАЙЛ_DAT [ФАЙЛ_IND]]\n"
                           "               datview --export ЦЕЛЬ [--from ВРЕМЯ] [--to ВРЕМЯ] "
                           "[--input N] [--force] ФАЙЛ_DAT [ФАЙЛ_IND]\n"
                           "               datview --verify ЦЕЛЬ [--archive ФАЙЛ_DAT "
                           "[ФАЙЛ_IND]]\n"
                           "               datview --report ОТЧЁТ --marks ФАЙЛ [--case-number N] "
                           "[--examiner ИМЯ] ФАЙЛ_DAT [ФАЙЛ_IND]\n");
        if (exitCode == 2)
            QCOMPARE(command.message, firstLine + u'\n' + usage);
        if (arguments.first() == QLatin1String("--help")) {
            QVERIFY2(command.message.startsWith(usage), qPrintable(command.message));
            for (const char *option :
                 {"--export ЦЕЛЬ", "--from ВРЕМЯ", "--to ВРЕМЯ", "--input N", "--force", "--verify ЦЕЛЬ",
                  "--archive ФАЙЛ_DAT", "--report ОТЧЁТ", "--marks ФАЙЛ", "--case-number N", "--examiner ИМЯ",
                  "-h, --help", "-v, --version", "Параметры:", "ГГГГ-ММ-ДД ЧЧ:ММ:СС", "--activity",
                  "--sensitivity"})
                QVERIFY2(command.message.contains(QString::fromUtf8(option)), option);
        }
        // The program's own words are Russian: no English sentence is left in them.
        for (const char *word : {"Usage", "Options", "the ", "needs", "given", "takes", "goes with",
                                 "Unknown", "Missing", "too many"})
            QVERIFY2(!command.message.contains(QLatin1String(word)), word);
        return;
    }
    const auto absolute = [](const QString &name) {
        return name.isEmpty() ? QString() : QDir::current().absoluteFilePath(name);
    };
    QCOMPARE(command.dataFile, absolute(dataFile));
    QCOMPARE(command.indexFile, absolute(indexFile));
}

void CommandLineTest::recording_data()
{
    QTest::addColumn<QStringList>("arguments"); // "DIR" stands for an existing folder
    QTest::addColumn<QStringList>("recording");
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<QString>("indexFile");
    QTest::newRow("a folder") << QStringList{"DIR"} << QStringList{"DIR"} << ""
                              << "";
    QTest::newRow("several data files")
        << QStringList{"a.dat", "b.DAT", "c.dat"} << QStringList{"a.dat", "b.DAT", "c.dat"} << ""
        << "";
    QTest::newRow("two data files") << QStringList{"b.dat", "a.dat"} << QStringList{"b.dat", "a.dat"} << ""
                                    << "";
    QTest::newRow("a data file and its index") << QStringList{"a.dat", "a.IND"} << QStringList() << "a.dat"
                                               << "a.IND";
    QTest::newRow("one data file") << QStringList{"a.dat"} << QStringList() << "a.dat"
                                   << "";
    QTest::newRow("a folder to export") << QStringList{"--export", "o.mkv", "DIR"} << QStringList{"DIR"} << ""
                                        << "";
    QTest::newRow("data files to export")
        << QStringList{"--export", "o.mkv", "a.dat", "b.dat"} << QStringList{"a.dat", "b.dat"} << ""
        << "";
}

void CommandLineTest::recording()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, recording);
    QFETCH(QString, dataFile);
    QFETCH(QString, indexFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto real = [&](const QString &name) {
        return name == QLatin1String("DIR") ? dir.path() : QDir::current().absoluteFilePath(name);
    };
    QStringList given{QStringLiteral("datview")};
    for (const QString &argument : arguments)
        given << (argument == QLatin1String("DIR") ? dir.path() : argument);
    const CommandLine command = ParseCommandLine(given);
    QCOMPARE(command.action, arguments.contains(QStringLiteral("--export"))
                                 ? CommandLine::Action::Export
                                 : CommandLine::Action::ShowWindow);
    QStringList expected;
    for (const QString &name : recording)
        expected << real(name);
    QCOMPARE(command.recording, expected);
    QCOMPARE(command.dataFile, dataFile.isEmpty() ? QString() : real(dataFile));
    QCOMPARE(command.indexFile, indexFile.isEmpty() ? QString() : real(indexFile));
}

void CommandLineTest::exportFields()
{
    const CommandLine command = ParseCommandLine(
        {QStringLiteral("datview"), QStringLiteral("--export"), QStringLiteral("ev/"),
         QStringLiteral("--from"), QStringLiteral("2004-03-05 14:30:00"), QStringLiteral("--to"),
         QStringLiteral("2004-03-05T14:35:00.5"), QStringLiteral("--input"), QStringLiteral("3"),
         QStringLiteral("/x/a.dat"), QStringLiteral("/x/a.IN1")});
    QCOMPARE(command.action, CommandLine::Action::Export);
    QCOMPARE(command.exportTarget, QStringLiteral("ev/")); // kept as given: the slash says "folder"
    QCOMPARE(command.fromKey, Key(2004, 3, 5, 14, 30, 0));
    QCOMPARE(command.toKey, Key(2004, 3, 5, 14, 35, 0, 500));
    QCOMPARE(command.input, std::optional<int>(3));
    QCOMPARE(command.dataFile, QStringLiteral("/x/a.dat"));
    QCOMPARE(command.indexFile, QStringLiteral("/x/a.IN1"));

    const CommandLine bare = ParseCommandLine({QStringLiteral("datview"), QStringLiteral("--export"),
                                               QStringLiteral("o.avi"), QStringLiteral("/x/a.dat")});
    QVERIFY(!bare.fromKey && !bare.toKey && !bare.input);
}

void CommandLineTest::times_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<std::int64_t>>("key");

    QTest::newRow("space") << "2004-03-05 14:07:09" << Key(2004, 3, 5, 14, 7, 9);
    QTest::newRow("T") << "2004-03-05T14:07:09" << Key(2004, 3, 5, 14, 7, 9);
    QTest::newRow("milliseconds") << "2004-03-05 14:07:09.123" << Key(2004, 3, 5, 14, 7, 9, 123);
    QTest::newRow("tenths") << "2004-03-05 14:07:09.5" << Key(2004, 3, 5, 14, 7, 9, 500);
    QTest::newRow("no seconds") << "2004-03-05 14:07" << std::optional<std::int64_t>();
    QTest::newRow("no such day") << "2004-02-30 14:07:09" << std::optional<std::int64_t>();
    QTest::newRow("hour 24") << "2004-03-05 24:00:00" << std::optional<std::int64_t>();
    QTest::newRow("time zone") << "2004-03-05T14:07:09Z" << std::optional<std::int64_t>();
    QTest::newRow("four decimals") << "2004-03-05 14:07:09.1234" << std::optional<std::int64_t>();
}

void CommandLineTest::times()
{
    QFETCH(QString, text);
    QFETCH(std::optional<std::int64_t>, key);
    QCOMPARE(ParseTimeArgument(text), key);
}

void CommandLineTest::sibling_data()
{
    QTest::addColumn<QStringList>("files"); // besides cam.dat
    QTest::addColumn<QString>("expected");

    QTest::newRow(".IND") << QStringList{"cam.IND", "other.IND"} << "cam.IND";
    QTest::newRow(".ind") << QStringList{"cam.ind"} << "cam.ind";
    QTest::newRow(".IN1") << QStringList{"cam.IN1"} << "cam.IN1";
    QTest::newRow("none") << QStringList{"cam.txt", "camera.IND", "cam.dat.IND"} << "";
    QTest::newRow(".IND preferred over .IN1") << QStringList{"cam.IN1", "cam.IND"} << "cam.IND";
    QTest::newRow(".ind preferred over .IN1") << QStringList{"cam.IN1", "cam.ind"} << "cam.ind";
    QTest::newRow("two candidates: the user chooses") << QStringList{"cam.IN1", "cam.IN2"} << "";
    QTest::newRow("a folder is no index") << QStringList{"cam.IND/"} << "";
}

void CommandLineTest::sibling()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : files + QStringList{QStringLiteral("cam.dat")}) {
        if (name.endsWith(u'/')) {
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
            continue;
        }
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString found = FindIndexSibling(dir.filePath(QStringLiteral("cam.dat")));
    QCOMPARE(found, expected.isEmpty() ? QString() : dir.filePath(expected));
    QCOMPARE(HasIndexExtension(QStringLiteral("x.In7")), true);
    QCOMPARE(HasIndexExtension(QStringLiteral("x.dat")), false);
}

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
