#pragma once
// The case report: what was received (every file with its size, time and
// SHA-256), what was found (each mark with its frames, drawn from the recorded
// bytes), what was produced in this run, and all of it once more as a
// machine-readable JSON block. One self-contained file: HTML with the original
// JPEG bytes embedded unchanged, or PDF from Qt's own writer with the JSON
// attached. `--verify` re-reads the block and checks it against the archive.
#include "archive/Archive.h"
#include "core/Marks.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

// what() is UTF-8 and meant for the user.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An export or a check made in this run.
struct ProducedItem {
    QString what;   // "Экспорт" or "Проверка"
    QString target; // full name
    QString format; // "MKV", "AVI", "JPEG", or the check's verdict
    std::int64_t frames = 0;
    QString manifestSha256;
};

// Bytes done and all to do while the files are hashed; false cancels.
using ReportProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

struct ReportRequest {
    const archive::Archive *archive = nullptr;
    std::vector<marks::Mark> marks; // those to report; put in time order
    QString caseNumber;
    QString examiner;
    QString note;
    bool hashFiles = true;
    QString target;       // ends in .html or .pdf
    bool replace = false; // an existing target may be replaced (the user was asked)
    std::vector<ProducedItem> produced;
    ReportProgress progress;
    QDateTime madeAt;           // invalid: now
    std::vector<int> openFiles; // never written onto
};

struct ReportResult {
    bool cancelled = false;
    QString sha256; // of the report as written
    std::int64_t bytes = 0;
    double hashingMs = 0; // time spent hashing the received files
};

inline constexpr const char *kReportBlockId = "datview-report";

// Throws ReportError (no archive, another target kind, an existing target not to
// be replaced, a frame that cannot be read), FileWriteError (cannot create or write).
ReportResult WriteCaseReport(const ReportRequest &request);

// The report's bytes without writing them (the benchmark and the tests).
QByteArray CaseReportBytes(const ReportRequest &request, ReportResult &result);

struct ReportVerifyResult {
    bool passed = false;
    int marks = 0;
    QString message; // "Проверка пройдена: отметок N." or the first mismatch
};

// Re-reads the machine-readable block of an HTML or PDF report and checks
// every mark's frame bytes (those embedded and those in the archive) and every
// received file's hash against the archive. Throws ReportError when the
// report cannot be read at all.
ReportVerifyResult VerifyCaseReport(const QString &report, const archive::Archive &archive,
                                    const ReportProgress &progress = {});

// The machine-readable block of a report's bytes (HTML or PDF).
QByteArray ReportBlockOf(const QByteArray &report);
