#pragma once
// playback --pace: how closely playing at ×1 and ×4 keeps the recorded pace.

namespace bench {

// Plays 20 s of 25-frames-a-second records at ×1 and at ×4 in the real
// window and prints "pace x1: 20.04 s for 20.00 s recorded" and the ×4 line.
// Returns the process's exit status.
int RunPaceBenchmark();

} // namespace bench
