#pragma once
// The line that names the record on screen to the millisecond:
// "Запись 2117 из 3937 · 05.03.2004 14:31:07,640 · Вход 3 · Система 1".
#include "core/TimeText.h"

#include <QString>

#include <cstdint>

// index counts from 0 among all count records; the time as FrameTimeTextWithMs
// writes it, or "—" for a stamp that cannot be written.
QString RecordLineText(std::int64_t index, std::int64_t count, double frameTime, int input, int system,
                       const RegionalFormats &formats);

// What a grid tile's caption shows after its input while the line is on:
// "05.03.2004 14:31:07,640 · Запись 2117" ("—" for the time as above).
QString TileRecordText(std::int64_t index, double frameTime, const RegionalFormats &formats);
