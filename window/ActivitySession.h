#pragma once
// What the window keeps of the activity search: the dialog, the search that
// runs (or ran last) and its intervals, until another search or archive.
#include "core/ActivitySearch.h"
#include "export/ActivityScan.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ActivitySearchDialog;

struct ActivitySession {
    ActivitySearchDialog *dialog = nullptr; // a child of the window
    std::unique_ptr<ActivityScan> scan;
    std::vector<activity::Interval> intervals; // of the last search, kept after it ends
    std::int32_t input = 0;
    int shownPercent = -1; // the progress the strip shows
    // What the last search was, as the dialog shows it above its intervals; with them until another.
    QString parametersLine;
};
