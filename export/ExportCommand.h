#pragma once
// `datview --export …`: the export without a window, run before any GUI
// application object exists, so no display is needed.
#include "core/CommandLine.h"

// Exit codes: 0 when at least one frame was written; 1 on an error and when no
// record qualifies; 2 on a usage error. Progress goes to stderr, the one-line
// summary to stdout.
int RunExportCommand(const CommandLine &command);
