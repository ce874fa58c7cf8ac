#include "core/PaceSchedule.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr double kMinStepMs = 1.0;
constexpr double kMaxStepMs = 1000.0; // a gap of hours in a recording costs one second

} // namespace

double PaceStepMs(double fromStamp, double toStamp, int factor)
{
    if (factor <= 0)
        return kMinStepMs;
    const double difference = toStamp - fromStamp;
    if (!std::isfinite(difference))
        return kMinStepMs;
    // A finite difference too large for milliseconds becomes infinity here, and the bound.
    return std::clamp(std::fabs(difference) * kMsPerDay / factor, kMinStepMs, kMaxStepMs);
}
