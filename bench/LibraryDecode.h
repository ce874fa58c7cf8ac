#pragma once
// The reference playback is measured against: libjpeg-turbo alone, decoding
// every frame of an archive with the viewer's settings, with no code of the
// viewer in the loop.
#include <string>

namespace bench {

struct LibraryRun {
    double fps = -1;   // frames a second; -1 when a file or a frame failed
    double readUs = 0; // of which reading the record and the frame, per frame
};

// Reads each record and its frame with pread and decodes the frame with a
// decompressor of its own: JDCT_ISLOW, fancy upsampling and block smoothing on;
// colour into a reused 32-bit buffer (JCS_EXT_BGRA), grey through libjpeg's
// one-pass 236-colour Floyd-Steinberg quantizer into a reused 8-bit buffer.
LibraryRun DecodeWithLibrary(const std::string &datPath, const std::string &indPath);

} // namespace bench
