// datview --activity DATA_FILE_OR_FOLDER --input K [--region X,Y,W,H] [--from TIME --to TIME]
//         [--sensitivity S] [--sample RECORD]
#include "core/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString ActivityUsage(const QString &program)
{
    return QStringLiteral("использование: %1 --activity ФАЙЛ_DAT_ИЛИ_ПАПКА --input N [--region X,Y,Ш,В]\n"
                          "       [--from ВРЕМЯ] [--to ВРЕМЯ] [--sensitivity 1..100] [--sample ЗАПИСЬ]\n")
        .arg(program);
}

// Each refusal in this parser leaves through here as an Exit command: the usage exit code, the
// problem, then the usage text. The program name is the file name part of argument 0, or "datview"
// when the list is empty.
CommandLine ActivityUsageError(const QStringList &arguments, const QString &problem)
{
    const QString program =
        arguments.isEmpty() ? QStringLiteral("datview") : QFileInfo(arguments.first()).fileName();
    CommandLine command;
    command.action = CommandLine::Action::Exit;
    command.exitCode = kUsageExitCode;
    command.message = program + QStringLiteral(": ") + problem + u'\n' + ActivityUsage(program);
    return command;
}

} // namespace

// The checks run in a fixed order and the first that fails ends the parse, so a partly filled
// command is dropped, not returned. No file is opened here; the file system is only asked whether
// the source is a folder.
CommandLine ParseActivityCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-input 3" mean the same as "--input 3"; the parser's default mode would read it as a
    // run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption activity(QStringLiteral("activity"), {}, QStringLiteral("SOURCE"));
    const QCommandLineOption input(QStringLiteral("input"), {}, QStringLiteral("N"));
    const QCommandLineOption region(QStringLiteral("region"), {}, QStringLiteral("X,Y,W,H"));
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("TIME"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("TIME"));
    const QCommandLineOption sensitivity(QStringLiteral("sensitivity"), {}, QStringLiteral("S"));
    const QCommandLineOption sample(QStringLiteral("sample"), {}, QStringLiteral("RECORD"));
    parser.addOptions({activity, input, region, from, to, sensitivity, sample});
    // parse() only reports failure, whereas process() would print Qt's own text and end the
    // program.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return ActivityUsageError(
            arguments, unknown.isEmpty()
                           ? QStringLiteral("не удалось разобрать аргументы")
                           : QStringLiteral("с --activity не указывается --%1").arg(unknown.first()));
    }
    // value() gives only the last of several occurrences, so without this check a repeated option
    // would silently lose the earlier value.
    for (const QCommandLineOption *option : {&activity, &input, &region, &from, &to, &sensitivity, &sample})
        if (parser.values(*option).size() > 1)
            return ActivityUsageError(
                arguments, QStringLiteral("--%1 задан больше одного раза").arg(option->names().first()));

    CommandLine command;
    command.action = CommandLine::Action::Activity;
    const QString source = parser.value(activity);
    const QStringList rest = parser.positionalArguments();
    if (source.isEmpty())
        return ActivityUsageError(arguments, QStringLiteral("для --activity нужен ФАЙЛ_DAT или ПАПКА"));
    if (rest.size() > 1)
        return ActivityUsageError(arguments, QStringLiteral("слишком много аргументов"));
    // A path that does not exist is not a folder either, so it is taken as a data file and not
    // refused here.
    const QFileInfo info(source);
    if (info.isDir()) {
        if (!rest.isEmpty())
            return ActivityUsageError(arguments, QStringLiteral("у ПАПКИ не указывается ФАЙЛ_IND"));
        // The recording list and dataFile are alternatives: a folder fills only the first, a file
        // only the second.
        command.recording << info.absoluteFilePath();
    } else {
        command.dataFile = info.absoluteFilePath();
        if (!rest.isEmpty())
            command.indexFile = QFileInfo(rest.first()).absoluteFilePath();
    }

    bool ok = false;
    command.activityInput = parser.value(input).toInt(&ok);
    if (!parser.isSet(input) || !ok || command.activityInput < 1 || command.activityInput > 16)
        return ActivityUsageError(arguments, QStringLiteral("--input принимает номер входа от 1 до 16"));
    if (parser.isSet(region)) {
        // At most six digits keep each number within an int, and signs do not match, so X and Y
        // start at 0. A width or height of 0 is refused because Region::Whole() would read it as
        // the whole frame. "10,20,64,48" gives {10, 20, 64, 48}.
        static const QRegularExpression form(QStringLiteral("^(\\d{1,6}),(\\d{1,6}),(\\d{1,6}),(\\d{1,6})$"));
        const QRegularExpressionMatch match = form.match(parser.value(region));
        if (!match.hasMatch() || match.captured(3).toInt() < 1 || match.captured(4).toInt() < 1)
            return ActivityUsageError(
                arguments, QStringLiteral("--region: X,Y,Ш,В в пикселях кадра, ширина и высота от 1: %1")
                               .arg(parser.value(region)));
        command.activityRegion = std::array<int, 4>{match.captured(1).toInt(), match.captured(2).toInt(),
                                                    match.captured(3).toInt(), match.captured(4).toInt()};
    }
    // Each option is paired with the address of the field it fills, so one body serves both; an
    // option that was not given leaves its key untouched.
    for (const auto &[option, key] : {std::pair{&from, &command.fromKey}, std::pair{&to, &command.toKey}}) {
        if (!parser.isSet(*option))
            continue;
        *key = ParseTimeArgument(parser.value(*option));
        if (!*key)
            return ActivityUsageError(arguments, QStringLiteral("--%1: не время вида ГГГГ-ММ-ДД ЧЧ:ММ:СС: %2")
                                                     .arg(option->names().first(), parser.value(*option)));
    }
    // Needs both ends; equal times pass, as a span of one moment.
    if (command.fromKey && command.toKey && *command.fromKey > *command.toKey)
        return ActivityUsageError(arguments, QStringLiteral("--from позже, чем --to"));
    if (parser.isSet(sensitivity)) {
        command.sensitivity = parser.value(sensitivity).toInt(&ok);
        if (!ok || command.sensitivity < 1 || command.sensitivity > 100)
            return ActivityUsageError(arguments, QStringLiteral("--sensitivity принимает число от 1 до 100"));
    }
    if (parser.isSet(sample)) {
        // Read in 64 bits; only the lower bound can be checked, since the number of records is not
        // known here.
        const qlonglong record = parser.value(sample).toLongLong(&ok);
        if (!ok || record < 0)
            return ActivityUsageError(arguments, QStringLiteral("--sample принимает номер записи от 0"));
        command.sampleRecord = record;
    }
    return command;
}
