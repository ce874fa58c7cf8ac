#pragma once
// What the window keeps for the input grid besides its widgets.
#include "archive/FrameBuffer.h"
#include "archive/IndexRecord.h"
#include "decode/JpegImage.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

struct GridFeed {
    explicit GridFeed(bool quantizeColour) : Decoder(quantizeColour) {}

    // Per tile (entry 0 is input 1): the record it stands for, -1 for none.
    std::vector<std::int64_t> Shown;
    // Per tile: the full size of the frame its picture was decoded from.
    std::vector<QSize> FrameSizes;
    // Frames of other records than the current one: JpegImage keeps the
    // current frame's bytes for export, so these never pass through it.
    JpegImage Decoder;
    archive::FrameBuffer Bytes;
    QImage Spare; // decoded into, then swapped with a tile's picture
    // The last current frame drawn while the grid was shown: what Image1
    // would hold now, drawn into it once the single view comes back.
    std::optional<archive::IndexRecord> Image1Owes;
    std::int64_t Image1OwesIndex = 0; // that record's number
};
