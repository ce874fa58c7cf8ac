#pragma once
// Looking closely, in the playback benchmark's process: forward playback at the
// maximal pace of 1920 x 1080 colour frames zoomed 4x (two notches from the
// fit) against the fit, "Как в кадре" against the stretch, and levels against
// none, each pair alternating in one window; then the time from a Ctrl+wheel
// notch until the picture is painted again (median of 50).

namespace bench {

// Prints the four lines; returns 0, or 1 when the window fails.
int RunLookBenchmark(int runs);

} // namespace bench
