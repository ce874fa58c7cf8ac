#pragma once
// The state of the open archive, shared by all of the window's handlers.
#include "archive/ArchiveFile.h"
#include "archive/FolderArchive.h"
#include "archive/FrameBuffer.h"
#include "archive/IndexRecord.h"
#include "archive/PairArchive.h"
#include "decode/JpegImage.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct ArchiveState {
    QString ExeDir;
    QString DatFileName;
    QString IndFileName;
    archive::ArchiveFile DatStream;
    archive::ArchiveFile IndStream;
    // Every record and frame is read through this one reader; over one pair it
    // is ReadIndexRecord, ReadFrame and RecordCount on the two streams above.
    archive::PairArchive Pair{DatStream, IndStream};
    // A recording of several pairs: the first in the two streams above, the
    // others here; all of them read through Folder. Closed with the streams.
    std::vector<std::unique_ptr<archive::ArchiveFile>> MoreStreams;
    std::unique_ptr<archive::FolderArchive> Folder;
    std::vector<std::optional<std::int64_t>> PairFirstStamps; // of Folder's pairs, in order
    const archive::Archive &Archive() const
    {
        return Folder ? static_cast<const archive::Archive &>(*Folder) : Pair;
    }
    archive::FrameBuffer FrameBuffer;       // the next frame is read here, then swapped into JpegImage
    std::unique_ptr<::JpegImage> JpegImage; // created at start-up
    std::int64_t CurrentIndex = 0;          // 64-bit: index files may exceed 2^31 bytes
    archive::IndexRecord CurrentRecord;
    std::int32_t FilterInput = 1;
};
