#pragma once
// What a record says about itself on screen: Label2's text, which the tiles
// and the exported subtitles write the same way.
#include "archive/IndexRecord.h"
#include "core/TimeText.h"

#include <QString>

// "Время <date and time> Система <system> : Вход <input>". Throws
// InvalidFloatingPoint for a stamp the label cannot write.
QString RecordText(const archive::IndexRecord &record, const RegionalFormats &formats);

// The same with noTime in place of a time that cannot be written.
QString RecordTextOr(const archive::IndexRecord &record, const RegionalFormats &formats,
                     const QString &noTime);

// The time alone as the label writes it, or nothing for a stamp it cannot write.
QString RecordTimeOrNothing(double frameTime, const RegionalFormats &formats);
