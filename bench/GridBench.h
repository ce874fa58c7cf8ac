#pragma once
// playback --grid: the input grid against the single view, in one process.

namespace bench {

// Prints, each measured alternately with the single view in the same window:
//   grid 4x4 1920x1080 colour: play X fps, single view Y fps, ratio R on T threads
//   grid 2x2 1280x720 colour: play X fps, single view Y fps, ratio R on T threads
//   grid pace x1 16 inputs 1920x1080: A s for B s recorded, window thread CPU W %, process CPU C %, on T
//   threads grid jump 4x4: J ms on T threads
// with the grid's decoder pool on `threads` threads, or (0) once on 2 and
// once on all cores.
// Frames are a street scene at this JPEG quality, or with noise gradient and
// noise in every pixel, where entropy decoding (the same at every reduction)
// dominates. Returns the process's exit status.
int RunGridBenchmark(int runs, int quality, bool noise, int threads = 0);

} // namespace bench
