#pragma once
// `datview --export …` and `datview --verify …`: without a window, run before
// any GUI application object exists, so no display is needed.
#include "core/CommandLine.h"
#include "export/ExportEngine.h"

// Exit codes: 0 when at least one frame was written; 1 on an error and when no
// record qualifies; 2 on a usage error; 130, 143 or 129 when SIGINT, SIGTERM
// or SIGHUP cancelled it (nothing is left behind). Progress goes to stderr, the
// one-line summary to stdout. observer, when given, sees every progress call
// (for tests, which need to act at a known point of the export).
int RunExportCommand(const CommandLine &command, const ExportProgress &observer = {});

// Exit codes: 0 when every check passed; 1 for the first mismatch, a manifest
// or file that cannot be read, or a malformed manifest; 2 on a usage error.
int RunVerifyCommand(const CommandLine &command);
