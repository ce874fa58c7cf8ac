#pragma once
// How many frames a manifest lists, counted ahead of its check so the check's
// progress can show the total. Reads only the lines' first word; the check
// itself still reads and judges every line.
#include <QString>

#include <cstdint>
#include <optional>

// The "frame" lines of the manifest that target names (see ManifestOfTarget);
// empty when it cannot be read.
std::optional<std::int64_t> CountManifestFrames(const QString &target);
