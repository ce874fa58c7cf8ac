#include "core/CommandLine.h"

#include "core/TimeText.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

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
    return QStringLiteral("Использование: %1 [ФАЙЛ_DAT [ФАЙЛ_IND]]\n"
                          "               %1 --export ЦЕЛЬ [--from ВРЕМЯ] [--to ВРЕМЯ] [--input N] [--force] "
                          "ФАЙЛ_DAT [ФАЙЛ_IND]\n"
                          "               %1 --verify ЦЕЛЬ [--archive ФАЙЛ_DAT [ФАЙЛ_IND]]\n"
                          "               %1 --report ОТЧЁТ --marks ФАЙЛ [--case-number N] [--examiner ИМЯ] "
                          "ФАЙЛ_DAT [ФАЙЛ_IND]\n")
        .arg(program);
}

QString HelpText(const QString &program)
{
    return UsageText(program) +
           QStringLiteral("\n"
                          "Показывает архив записанных JPEG кадров: файл данных (.dat) и его индексный\n"
                          "файл (.IND). Без ФАЙЛ_IND берётся индекс рядом с файлом данных (то же имя,\n"
                          "расширение начинается с IN); если его нет, программа спрашивает.\n"
                          "Папка записи или несколько файлов .dat на месте ФАЙЛ_DAT открываются как одна\n"
                          "запись: пары файлов идут одна за другой по времени их первых кадров.\n"
                          "\n"
                          "Параметры:\n"
                          "  --export ЦЕЛЬ    записать промежуток записи в ЦЕЛЬ без окна: видео (.mkv\n"
                          "                   или .avi) или, если это папка (с / на конце или уже\n"
                          "                   существующая), по JPEG файлу на кадр\n"
                          "  --from ВРЕМЯ     начало промежутка (без него: первая запись)\n"
                          "  --to ВРЕМЯ       конец промежутка, его секунда целиком\n"
                          "                   (без него: последняя запись)\n"
                          "  --input N        только кадры входа N (от 1 до 16)\n"
                          "  --force          заменить существующие видео и его манифест\n"
                          "  --verify ЦЕЛЬ    проверить экспорт (видео, папку JPEG файлов или манифест)\n"
                          "                   кадр за кадром по его манифесту\n"
                          "  --archive ФАЙЛ_DAT [ФАЙЛ_IND]\n"
                          "                   с --verify: сверить каждый кадр и с этим архивом;\n"
                          "                   ЦЕЛЬ .html или .pdf: проверить отчёт по делу\n"
                          "  --report ОТЧЁТ   записать отчёт по делу (.html или .pdf) без окна; вместо\n"
                          "                   ФАЙЛ_DAT может стоять папка записи из нескольких пар\n"
                          "  --marks ФАЙЛ     с --report: файл отметок (.marks.json)\n"
                          "  --case-number N  с --report: номер дела\n"
                          "  --examiner ИМЯ   с --report: исполнитель\n"
                          "  -h, --help       показать эту справку и выйти\n"
                          "  -v, --version    показать версию и выйти\n"
                          "\n"
                          "ВРЕМЯ пишется ГГГГ-ММ-ДД ЧЧ:ММ:СС[.ммм] (или с T между датой и временем),\n"
                          "по часам самой записи.\n") +
           QStringLiteral("\n"
                          "Поиск движения без окна (строка на интервал: записи, время, пик в %):\n"
                          "  %1 --activity ФАЙЛ_DAT_ИЛИ_ПАПКА --input N [--region X,Y,Ш,В]\n"
                          "       [--from ВРЕМЯ] [--to ВРЕМЯ] [--sensitivity 1..100] [--sample ЗАПИСЬ]\n")
               .arg(program);
}

CommandLine UsageError(const QStringList &arguments, const QString &problem)
{
    return Exit(kUsageExitCode, ProgramName(arguments) + QStringLiteral(": ") + problem + u'\n' +
                                    UsageText(ProgramName(arguments)));
}

// What the parser refused, in the program's own words: an option it does not
// know, or one given without its value.
QString ParseProblem(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    const auto dashed = [](const QString &name) {
        return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    };
    if (!unknown.isEmpty())
        return QStringLiteral("неизвестный параметр: %1").arg(dashed(unknown.first()));
    // Qt names the option between quotes, as it was typed: "Missing value after '--export'."
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QRegularExpressionMatch match = quoted.match(parser.errorText());
    if (match.hasMatch())
        return QStringLiteral("нет значения после %1").arg(match.captured(1));
    return QStringLiteral("не удалось разобрать аргументы");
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
    if (arguments.contains(QStringLiteral("--activity")))
        return ParseActivityCommandLine(arguments);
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
    const QCommandLineOption report(QStringLiteral("report"), {}, QStringLiteral("OUT"));
    const QCommandLineOption marksFile(QStringLiteral("marks"), {}, QStringLiteral("CASE"));
    const QCommandLineOption caseNumber(QStringLiteral("case-number"), {}, QStringLiteral("N"));
    const QCommandLineOption examiner(QStringLiteral("examiner"), {}, QStringLiteral("NAME"));
    parser.addOptions({help, version, exportTo, from, to, input, force, verify, archive, report, marksFile,
                       caseNumber, examiner});

    if (!parser.parse(arguments))
        return UsageError(arguments, ParseProblem(parser));
    if (parser.isSet(help))
        return Exit(0, HelpText(ProgramName(arguments)));
    if (parser.isSet(version))
        return Exit(0, QStringLiteral("datview %1\n").arg(QLatin1String(kVersion)));

    QStringList files = parser.positionalArguments();
    // A folder, or several data files: one recording. --archive's own value comes first.
    const auto recordingOf = [](const QStringList &names) {
        QStringList recording;
        const bool folder = names.size() == 1 && QFileInfo(names.front()).isDir();
        const bool dataFiles =
            names.size() >= 2 && std::all_of(names.begin(), names.end(), [](const QString &name) {
                return QFileInfo(name).suffix().compare(QStringLiteral("dat"), Qt::CaseInsensitive) == 0;
            });
        if (folder || dataFiles)
            for (const QString &name : names)
                recording << Absolute(name);
        return recording;
    };
    // --archive's own value comes first.
    const QStringList recording =
        recordingOf(parser.isSet(archive) ? QStringList{parser.value(archive)} + files : files);
    if (!recording.isEmpty())
        files.clear();
    if (files.size() > 2)
        return UsageError(arguments, QStringLiteral("слишком много аргументов"));
    for (const QCommandLineOption *option :
         {&exportTo, &from, &to, &input, &verify, &archive, &report, &marksFile, &caseNumber, &examiner}) {
        if (parser.values(*option).size() > 1)
            return UsageError(arguments,
                              QStringLiteral("--%1 задан больше одного раза").arg(option->names().first()));
    }

    CommandLine command;
    const bool reportOptions = parser.isSet(marksFile) || parser.isSet(caseNumber) || parser.isSet(examiner);
    if (parser.isSet(report)) {
        if (parser.isSet(verify) || parser.isSet(exportTo) || parser.isSet(archive) || parser.isSet(from) ||
            parser.isSet(to) || parser.isSet(input) || parser.isSet(force))
            return UsageError(
                arguments,
                QStringLiteral("с --report указываются только --marks, --case-number и --examiner"));
        command.action = CommandLine::Action::Report;
        command.reportTarget = parser.value(report);
        command.marksFile = parser.value(marksFile);
        command.caseNumber = parser.value(caseNumber);
        command.examiner = parser.value(examiner);
        if (command.reportTarget.isEmpty())
            return UsageError(arguments, QStringLiteral("для --report нужен ОТЧЁТ"));
        if (command.marksFile.isEmpty())
            return UsageError(arguments, QStringLiteral("для --report нужен --marks ФАЙЛ"));
        command.reportTarget = Absolute(command.reportTarget);
        command.marksFile = Absolute(command.marksFile);
        if (!recording.isEmpty()) {
            command.recording = recording;
            return command;
        }
        if (files.isEmpty())
            return UsageError(arguments, QStringLiteral("для --report нужен ФАЙЛ_DAT"));
        command.dataFile = Absolute(files.at(0));
        if (files.size() == 2)
            command.indexFile = Absolute(files.at(1));
        return command;
    }
    if (reportOptions)
        return UsageError(
            arguments, QStringLiteral("--marks, --case-number и --examiner указываются только с --report"));
    if (parser.isSet(verify)) {
        if (parser.isSet(exportTo) || parser.isSet(from) || parser.isSet(to) || parser.isSet(input) ||
            parser.isSet(force))
            return UsageError(arguments, QStringLiteral("с --verify указывается только --archive"));
        command.action = CommandLine::Action::Verify;
        command.verifyTarget = parser.value(verify);
        if (command.verifyTarget.isEmpty())
            return UsageError(arguments, QStringLiteral("для --verify нужна ЦЕЛЬ"));
        if (!parser.isSet(archive)) {
            if (!files.isEmpty())
                return UsageError(arguments, QStringLiteral("слишком много аргументов"));
            return command;
        }
        if (!recording.isEmpty()) {
            command.recording = recording;
            return command;
        }
        if (parser.value(archive).isEmpty() || files.size() > 1)
            return UsageError(arguments, QStringLiteral("--archive принимает ФАЙЛ_DAT [ФАЙЛ_IND]"));
        command.dataFile = Absolute(parser.value(archive));
        if (files.size() == 1)
            command.indexFile = Absolute(files.at(0));
        return command;
    }
    if (parser.isSet(archive))
        return UsageError(arguments, QStringLiteral("--archive указывается только с --verify"));
    command.recording = recording;
    if (!files.isEmpty())
        command.dataFile = Absolute(files.at(0));
    if (files.size() == 2)
        command.indexFile = Absolute(files.at(1));

    if (!parser.isSet(exportTo)) {
        if (parser.isSet(from) || parser.isSet(to) || parser.isSet(input) || parser.isSet(force))
            return UsageError(
                arguments, QStringLiteral("--from, --to, --input и --force указываются только с --export"));
        return command;
    }

    command.action = CommandLine::Action::Export;
    command.exportTarget = parser.value(exportTo);
    command.force = parser.isSet(force);
    if (command.exportTarget.isEmpty())
        return UsageError(arguments, QStringLiteral("для --export нужна ЦЕЛЬ"));
    if (command.dataFile.isEmpty() && command.recording.isEmpty())
        return UsageError(arguments, QStringLiteral("для --export нужен ФАЙЛ_DAT"));
    for (const auto &[option, key] : {std::pair{&from, &command.fromKey}, std::pair{&to, &command.toKey}}) {
        if (!parser.isSet(*option))
            continue;
        *key = ParseTimeArgument(parser.value(*option));
        if (!*key)
            return UsageError(arguments, QStringLiteral("--%1: не время вида ГГГГ-ММ-ДД ЧЧ:ММ:СС: %2")
                                             .arg(option->names().first(), parser.value(*option)));
    }
    if (parser.isSet(input)) {
        bool ok = false;
        const int n = parser.value(input).toInt(&ok);
        if (!ok || n < 1 || n > 16)
            return UsageError(arguments, QStringLiteral("--input принимает номер входа от 1 до 16"));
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
