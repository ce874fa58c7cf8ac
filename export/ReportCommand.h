#pragma once
// `datview --report …` and `datview --verify REPORT …`: the case report without a window.
#include "core/CommandLine.h"

// Writes the report of the case file's marks on the archive given. Exit codes:
// 0 written (its SHA-256 on stdout), 1 on an error (the target exists, a case
// file that cannot be read, files that cannot be hashed), 2 on a usage error.
// Needs a QGuiApplication for a PDF (any platform, offscreen will do).
int RunReportCommand(const CommandLine &command);

// True when the verification target is a report rather than an export.
bool IsReportTarget(const QString &target);
// Checks a report against the archive given: 0 passed, 1 the first mismatch or an error.
int RunVerifyReportCommand(const CommandLine &command);
