#pragma once
// Checking an export as its receiver would: the video's or the JPEG files'
// bytes against the manifest, frame by frame, and optionally every frame
// against the archive it came from. Nothing is written; no widgets.
#include "archive/Archive.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

struct VerifyRequest {
    QString target; // the video, the JPEG folder or the manifest
    // The archive the frames are checked against too; none: the export alone.
    const archive::Archive *archive = nullptr;
};

struct VerifyResult {
    bool passed = false;
    bool cancelled = false;
    std::int64_t frames = 0;    // frame lines checked
    QString mismatch;           // the first one found, naming the frame and record
    QString manifest;           // full name
    std::string manifestSha256; // of the manifest as read; empty when it could not be read to its end
    bool archiveChecked = false;
};

// Frames checked so far; returning false cancels.
using VerifyProgress = std::function<bool(std::int64_t done)>;

// The manifest a target names: itself, "<video>.sha256.txt", or the folder's.
QString ManifestOfTarget(const QString &target);

// Throws ExportError for a manifest or export that cannot be read, or a
// malformed manifest (the message names the line).
VerifyResult VerifyExport(const VerifyRequest &request, const VerifyProgress &progress);

// "Проверка пройдена: кадров N." or the mismatch, then the manifest's SHA-256,
// and whether the archive was checked too.
QString VerifyResultText(const VerifyResult &result);

// True when every pair of files the manifest names (its data and index file,
// or each pair of a recording's) is among the archive's pairs, by name and
// size: the export came from this archive (false when it cannot be read).
bool ManifestFromArchive(const QString &manifest, const archive::Archive &archive);
