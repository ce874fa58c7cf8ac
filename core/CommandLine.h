#pragma once
// The program's command line, read before any window or application object
// exists:
//   datview [DATA_FILE [INDEX_FILE]]      (or a FOLDER, or several DATA_FILEs: one recording)
//   datview --export TARGET [--from TIME] [--to TIME] [--input N] [--force] DATA_FILE [INDEX_FILE]
//   datview --verify TARGET [--archive DATA_FILE [INDEX_FILE]]
//   datview --report OUT --marks CASE.marks.json [--case-number N] [--examiner NAME] DATA_FILE [INDEX_FILE]
//   datview --activity DATA_FILE_OR_FOLDER --input K [--region X,Y,W,H] [--from TIME --to TIME]
//           [--sensitivity S] [--sample RECORD]
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

struct CommandLine {
    enum class Action {
        ShowWindow, // the viewer, with the archive given (if any) opened
        Export,     // writes a stretch of the archive without a window
        Verify,     // checks an export against its manifest (and an archive), or a report, without a window
        Report,     // writes a case report of a case file's marks without a window
        Activity,   // searches one input of an archive for activity without a window
        Exit,       // --help, --version or a usage error: print message, exit with exitCode
    };
    Action action = Action::ShowWindow;
    int exitCode = 0;
    QString message; // for Exit: to stdout when exitCode is 0, otherwise to stderr

    QString dataFile;  // absolute; empty when none was given
    QString indexFile; // absolute; empty: the data file's sibling, or ask
    // A folder, or several data files (absolute), opened as one recording in
    // place of dataFile: for the window, --export and --verify --archive alike.
    QStringList recording;

    // --export only. Times are keys as TimeKeyOf gives them; empty: the first
    // or the last record.
    QString exportTarget; // as given, so a trailing '/' still says "a folder"
    std::optional<std::int64_t> fromKey;
    std::optional<std::int64_t> toKey;
    std::optional<int> input; // 1..16
    bool force = false;       // an existing video and manifest are replaced

    // --verify only: the video, the JPEG folder or the manifest, as given. With
    // --archive, dataFile (and indexFile, if given) name the archive to check against.
    QString verifyTarget;

    // --report only: the report's target (.html or .pdf), the case file and the case fields.
    QString reportTarget;
    QString marksFile;
    QString caseNumber;
    QString examiner;

    // --activity only (ActivityCommandLine.cpp): the archive is dataFile
    // [indexFile], or recording (a folder); fromKey and toKey as for --export.
    int activityInput = 0;
    std::optional<std::array<int, 4>> activityRegion; // x, y, width, height in frame pixels
    int sensitivity = 50;
    std::optional<std::int64_t> sampleRecord;
};

// The --activity form of the command line; called by ParseCommandLine.
CommandLine ParseActivityCommandLine(const QStringList &arguments);

inline constexpr int kUsageExitCode = 2;

// arguments[0] is the program's path. Never exits the process itself.
CommandLine ParseCommandLine(const QStringList &arguments);

// "YYYY-MM-DD[T ]HH:MM:SS[.zzz]" as a time key (no time zone); empty when the
// text is not of that form or names no real date and time.
std::optional<std::int64_t> ParseTimeArgument(const QString &text);

// argv as QStrings, decoded as the system decodes file names.
QStringList ArgumentsOf(int argc, char *argv[]);
