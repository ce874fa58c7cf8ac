/*
 * Reads and resets the high-water mark the Linux kernel keeps for this process under /proc.
 */
#include "testing/PeakMemory.h"

#include <fstream>
#include <string>

namespace testsupport {

long PeakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool ResetPeakResident()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    // Flushed first, so a refused write shows in the stream state.
    clearRefs.flush();
    return bool(clearRefs);
}

} // namespace testsupport
