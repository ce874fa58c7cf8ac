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

    using A = CommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << A::ShowWindow << 0 << ""
                             << "";
    QTest::newRow("data file") << QStringList{"a.dat"} << A::ShowWindow << 0 << "a.dat"
                               << "";
    QTest::newRow("data and index") << QStringList{"a.dat", "b.IND"} << A::ShowWindow << 0 << "a.dat"
                                    << "b.IND";
    QTest::newRow("a dash name after --") << QStringList{"--", "-a.dat"} << A::ShowWindow << 0 << "-a.dat"
                                          << "";
    QTest::newRow("help") << QStringList{"--help"} << A::Exit << 0 << ""
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << A::Exit << 0 << ""
                             << "";
    QTest::newRow("too many arguments") << QStringList{"a", "b", "c"} << A::Exit << 2 << ""
                                        << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.dat"} << A::Exit << 2 << ""
                                    << "";
    QTest::newRow("export") << QStringList{"--export", "out.mkv", "a.dat"} << A::Export << 0 << "a.dat"
                            << "";
    QTest::newRow("export without a data file") << QStringList{"--export", "out.mkv"} << A::Exit << 2 << ""
                                                << "";
    QTest::newRow("export target missing") << QStringList{"a.dat", "--export"} << A::Exit << 2 << ""
                                           << "";
    QTest::newRow("from without export")
        << QStringList{"--from", "2004-03-05 14:00:00", "a.dat"} << A::Exit << 2 << ""
        << "";
    QTest::newRow("bad time") << QStringList{"--export", "o.mkv", "--to", "yesterday", "a.dat"} << A::Exit
                              << 2 << ""
                              << "";
    QTest::newRow("input 0") << QStringList{"--export", "o.mkv", "--input", "0", "a.dat"} << A::Exit << 2
                             << ""
                             << "";
    QTest::newRow("input 17") << QStringList{"--export", "o.mkv", "--input", "17", "a.dat"} << A::Exit << 2
                              << ""
                              << "";
    QTest::newRow("input twice") << QStringList{"--export", "o.mkv", "--input", "1", "--input", "2", "a.dat"}
                                 << A::Exit << 2 << ""
                                 << "";
}

void CommandLineTest::actions()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(int, exitCode);
    QFETCH(QString, dataFile);
    QFETCH(QString, indexFile);

    const CommandLine command = ParseCommandLine(QStringList{QStringLiteral("/usr/bin/datview")} + arguments);
    QCOMPARE(command.action, action);
    QCOMPARE(command.exitCode, exitCode);
    if (action == CommandLine::Action::Exit) {
        // Usage errors name the problem and show the usage; help shows both forms.
        QVERIFY2(command.message.contains(QLatin1String("datview")), qPrintable(command.message));
        if (exitCode == 2 || arguments.first() == QLatin1String("--help"))
            QVERIFY2(command.message.contains(QLatin1String("Usage: datview [DATA_FILE [INDEX_FILE]]")),
                     qPrintable(command.message));
        return;
    }
    const auto absolute = [](const QString &name) {
        return name.isEmpty() ? QString() : QDir::current().absoluteFilePath(name);
    };
    QCOMPARE(command.dataFile, absolute(dataFile));
    QCOMPARE(command.indexFile, absolute(indexFile));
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
