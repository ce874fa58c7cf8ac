/*
 * Writes a record's time, system and input through one Compose, so the two full texts differ only
 * in how they treat a stamp that cannot be written. RecordText lets the exception reach its
 * caller, while RecordTextOr catches it and puts noTime in place of the time.
 */
#include "core/RecordText.h"

namespace {

QString Compose(const QString &time, const archive::IndexRecord &record)
{
    return QStringLiteral("Время ") + time + QStringLiteral(" Система ") +
           QString::number(record.SystemNo()) + QStringLiteral(" : ") + QStringLiteral("Вход") +
           QStringLiteral(" ") + QString::number(record.InputNo());
}

} // namespace

QString RecordText(const archive::IndexRecord &record, const RegionalFormats &formats)
{
    return Compose(FrameTimeText(record.FrameTime(), formats), record);
}

QString RecordTextOr(const archive::IndexRecord &record, const RegionalFormats &formats,
                     const QString &noTime)
{
    QString time;
    // Compose stays outside the try: it needs only the record's numbers and whichever time text
    // was settled here.
    try {
        time = FrameTimeText(record.FrameTime(), formats);
    } catch (const InvalidFloatingPoint &) {
        time = noTime;
    }
    return Compose(time, record);
}

QString RecordTimeOrNothing(double frameTime, const RegionalFormats &formats)
{
    try {
        return FrameTimeText(frameTime, formats);
    } catch (const InvalidFloatingPoint &) {
        return {};
    }
}
