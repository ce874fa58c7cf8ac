#pragma once
// What the window keeps for the input grid besides its widgets.
#include "archive/FrameBuffer.h"
#include "archive/IndexRecord.h"
#include "decode/DecodePool.h"
#include "decode/JpegImage.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Marks the grid's jobs among the pool's others (the tag's top byte).
inline constexpr std::uint64_t kGridJobTag = std::uint64_t{1} << 56;

struct GridFeed {
    explicit GridFeed(bool quantizeColour) : Decoder(quantizeColour) {}

    // A tile's frame on its way through the decoder pool.
    struct Flight {
        archive::IndexRecord record;
        std::int64_t index = -1;
        bool current = false; // the current record's own frame
        CancelToken cancel;
    };
    struct TileJobs {
        std::map<std::uint64_t, Flight> flights; // by ticket, not yet answered
        std::uint64_t drawn = 0;                 // the newest ticket on screen; older answers are dropped
        std::int64_t drawnIndex = -1;            // the record it drew (-1: none or a failure)
        // A frame failed after every ticket below this one: their pictures, if
        // they come, are still the last good frame and keep the red frame.
        std::uint64_t failedAt = 0;
    };

    // Per tile (entry 0 is input 1): the record it stands for, -1 for none.
    std::vector<std::int64_t> Shown;
    // Per tile: the full size of the frame its picture was decoded from.
    std::vector<QSize> FrameSizes;
    // Per tile: its frames on their way through the pool.
    std::vector<TileJobs> Jobs;
    // Current frames of inputs without a tile: decoded only to note a failure on the strip.
    std::map<std::uint64_t, Flight> Untiled;
    // The grid's own decoder on the window's thread, for the few pictures
    // that cannot wait (an error to report, Image1 on leaving the grid).
    JpegImage Decoder;
    archive::FrameBuffer Bytes;
    QImage Spare; // decoded into, then swapped with a tile's picture
    // The current frame's header was read, its pixels are for the pool (a
    // step's or a tick's, whose errors are dropped); else Spare holds them.
    bool CurrentOnPool = false;
    // The last current frame drawn while the grid was shown: what Image1
    // would hold now, drawn into it once the single view comes back.
    std::optional<archive::IndexRecord> Image1Owes;
    std::int64_t Image1OwesIndex = 0; // that record's number
};
