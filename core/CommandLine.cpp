#include "core/CommandLine.h"

#include "core/TimeText.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr const char *kVersion = "1.0.0";

CommandLine Exit(int code, const QString &message)
{
    CommandLine command;
    command.action = CommandLine::Action::Exit;
    command.exitCode = code;
    command.message = message;
    return command;
}

QString ProgramName(const QStringList &arguments)
{
    return arguments.isEmpty() ? QStringLiteral("datview") : QFileInfo(arguments.first()).fileName();
}

QString UsageText(const QString &program)
{
    return QStringLiteral("Usage: %1 [DATA_FILE [INDEX_FILE]]\n"
                          "       %1 --export TARGET [--from TIME] [--to TIME] [--input N] [--force] "
                          "DATA_FILE [INDEX_FILE]\n"
                          "       %1 --verify TARGET [--archive DATA_FILE [INDEX_FILE]]\n")
        .arg(program);
}

QString HelpText(const QString &program)
{
    return UsageText(program) +
           QStringLiteral("\n"
                          "Shows an archive of recorded JPEG frames: a data file (.dat) and its index\n"
                          "file (.IND). Without INDEX_FILE the index beside the data file is used (same\n"
                          "name, an extension beginning with IN); if there is none, the viewer asks.\n"
                          "\n"
                          "Options:\n"
                          "  --export TARGET  write the stretch of recording to TARGET without a window:\n"
                          "                   a video (.mkv or .avi) or, for a folder (ending in /, or\n"
                          "                   an existing one), one JPEG file per frame\n"
                          "  --from TIME      first time of the stretch (default: the first record)\n"
                          "  --to TIME        last time of the stretch, its whole second included\n"
                          "                   (default: the last record)\n"
                          "  --input N        only the frames of input N (1 to 16)\n"
                          "  --force          replace an existing video and its manifest\n"
                          "  --verify TARGET  check an export (its video, JPEG folder or manifest)\n"
                          "                   frame by frame against its manifest\n"
                          "  --archive DATA_FILE [INDEX_FILE]\n"
                          "                   with --verify: check every frame against this archive too\n"
                          "  -h, --help       show this help and exit\n"
                          "  -v, --version    show the version and exit\n"
                          "\n"
                          "TIME is YYYY-MM-DD HH:MM:SS[.zzz] (or with T between date and time), on the\n"
                          "recording's own clock.\n");
}

CommandLine UsageError(const QStringList &arguments, const QString &problem)
{
    return Exit(kUsageExitCode, ProgramName(arguments) + QStringLiteral(": ") + problem + u'\n' +
                                    UsageText(ProgramName(arguments)));
}

QString Absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

std::optional<std::int64_t> ParseTimeArgument(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // ".5" is half a second: the fraction is read as a decimal fraction.
    const int ms = match.captured(7).isEmpty() ? 0 : match.captured(7).leftJustified(3, u'0').toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return TimeKeyOf(QDateTime(date, time, Qt::UTC));
}

CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, {});
    const QCommandLineOption exportTo(QStringLiteral("export"), {}, QStringLiteral("TARGET"));
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("TIME"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("TIME"));
    const QCommandLineOption input(QStringLiteral("input"), {}, QStringLiteral("N"));
    const QCommandLineOption force(QStringLiteral("force"));
    const QCommandLineOption verify(QStringLiteral("verify"), {}, QStringLiteral("TARGET"));
    const QCommandLineOption archive(QStringLiteral("archive"), {}, QStringLiteral("DATA_FILE"));
    parser.addOptions({help, version, exportTo, from, to, input, force, verify, archive});

    if (!parser.parse(arguments))
        return UsageError(arguments, parser.errorText());
    if (parser.isSet(help))
        return Exit(0, HelpText(ProgramName(arguments)));
    if (parser.isSet(version))
        return Exit(0, QStringLiteral("datview %1\n").arg(QLatin1String(kVersion)));

    const QStringList files = parser.positionalArguments();
    if (files.size() > 2)
        return UsageError(arguments, QStringLiteral("too many arguments"));
    for (const QCommandLineOption *option : {&exportTo, &from, &to, &input, &verify, &archive}) {
        if (parser.values(*option).size() > 1)
            return UsageError(arguments,
                              QStringLiteral("--%1 given more than once").arg(option->names().first()));
    }

    CommandLine command;
    if (parser.isSet(verify)) {
        if (parser.isSet(exportTo) || parser.isSet(from) || parser.isSet(to) || parser.isSet(input) ||
            parser.isSet(force))
            return UsageError(arguments, QStringLiteral("--verify goes with --archive only"));
        command.action = CommandLine::Action::Verify;
        command.verifyTarget = parser.value(verify);
        if (command.verifyTarget.isEmpty())
            return UsageError(arguments, QStringLiteral("--verify needs a target"));
        if (!parser.isSet(archive)) {
            if (!files.isEmpty())
                return UsageError(arguments, QStringLiteral("too many arguments"));
            return command;
        }
        if (parser.value(archive).isEmpty() || files.size() > 1)
            return UsageError(arguments, QStringLiteral("--archive takes DATA_FILE [INDEX_FILE]"));
        command.dataFile = Absolute(parser.value(archive));
        if (files.size() == 1)
            command.indexFile = Absolute(files.at(0));
        return command;
    }
    if (parser.isSet(archive))
        return UsageError(arguments, QStringLiteral("--archive goes with --verify"));
    if (!files.isEmpty())
        command.dataFile = Absolute(files.at(0));
    if (files.size() == 2)
        command.indexFile = Absolute(files.at(1));

    if (!parser.isSet(exportTo)) {
        if (parser.isSet(from) || parser.isSet(to) || parser.isSet(input) || parser.isSet(force))
            return UsageError(arguments,
                              QStringLiteral("--from, --to, --input and --force go with --export"));
        return command;
    }

    command.action = CommandLine::Action::Export;
    command.exportTarget = parser.value(exportTo);
    command.force = parser.isSet(force);
    if (command.exportTarget.isEmpty())
        return UsageError(arguments, QStringLiteral("--export needs a target"));
    if (command.dataFile.isEmpty())
        return UsageError(arguments, QStringLiteral("--export needs a data file"));
    for (const auto &[option, key] : {std::pair{&from, &command.fromKey}, std::pair{&to, &command.toKey}}) {
        if (!parser.isSet(*option))
            continue;
        *key = ParseTimeArgument(parser.value(*option));
        if (!*key)
            return UsageError(arguments,
                              QStringLiteral("--%1: not a time of the form YYYY-MM-DD HH:MM:SS: %2")
                                  .arg(option->names().first(), parser.value(*option)));
    }
    if (parser.isSet(input)) {
        bool ok = false;
        const int n = parser.value(input).toInt(&ok);
        if (!ok || n < 1 || n > 16)
            return UsageError(arguments, QStringLiteral("--input takes a number from 1 to 16"));
        command.input = n;
    }
    return command;
}

QStringList ArgumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}
