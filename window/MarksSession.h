#pragma once
// The window's marks: the list, the frame on screen they are taken on, a
// stretch's start waiting for its end. Kept for this run only.
#include "core/Marks.h"
#include "export/CaseReport.h"

#include <cstdint>
#include <optional>

struct MarksSession {
    marks::MarkList list;
    // The record whose frame the picture shows; none before the first, after a
    // frame failed to show, or once the archive closed.
    std::optional<std::int64_t> shown;
    std::optional<marks::MarkFrame> pendingStart;
    bool pendingFilterOn = false;
    std::int32_t pendingFilterInput = 1;
    std::vector<ProducedItem> produced; // every export and check of this run
};
