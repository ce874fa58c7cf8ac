#pragma once
// The peak resident memory of this process, for the long-run test and the
// benchmarks.

namespace testsupport {

// Peak resident set of this process in KiB (VmHWM), or -1 when unknown.
long PeakResidentKiB();

// Sets the peak back to the current resident size; false where the kernel refuses.
bool ResetPeakResident();

} // namespace testsupport
