/*
 * Composes the on-screen record texts, both taking the time through TimeOrDash so that a stamp
 * that cannot be written costs only the time and not the rest of the line.
 */
#include "core/RecordLine.h"

namespace {

QString TimeOrDash(double frameTime, const RegionalFormats &formats)
{
    try {
        return FrameTimeTextWithMs(frameTime, formats);
    } catch (const InvalidFloatingPoint &) {
        return QStringLiteral("—");
    }
}

} // namespace

QString RecordLineText(std::int64_t index, std::int64_t count, double frameTime, int input, int system,
                       const RegionalFormats &formats)
{
    // Records are numbered from 1 on screen: index 2116 is shown as 2117.
    return QStringLiteral("Запись %1 из %2 · %3 · Вход %4 · Система %5")
        .arg(index + 1)
        .arg(count)
        .arg(TimeOrDash(frameTime, formats))
        .arg(input)
        .arg(system);
}

QString TileRecordText(std::int64_t index, double frameTime, const RegionalFormats &formats)
{
    return QStringLiteral("%1 · Запись %2").arg(TimeOrDash(frameTime, formats)).arg(index + 1);
}
