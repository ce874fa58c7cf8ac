#pragma once
// `datview --activity …`: the activity search without a window. Prints one
// line per hit interval, tab-separated (first record, last record, first
// time, last time, peak activity in %), then a summary line with the frames
// scanned and skipped. Exit 0 with or without hits, 1 on an error; a usage
// error (2) is the command line's.
#include "core/CommandLine.h"

// The event loop of a QCoreApplication must exist (the decoder pool delivers through it).
int RunActivityCommand(const CommandLine &command);

// A time stamp as the command prints it: YYYY-MM-DD HH:MM:SS.zzz, the
// recording's own clock; "?" for one that is no time.
QString ActivityTimeText(double frameTime);
