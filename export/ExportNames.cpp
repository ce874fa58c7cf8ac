#include "export/ExportNames.h"

#include "core/TimeText.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QString BaseOf(const QString &dataFile)
{
    return QFileInfo(dataFile).completeBaseName();
}

QString Stamp(std::int64_t key, const QString &format)
{
    const QDateTime fields = DateTimeOfKey(key);
    return fields.isValid() ? fields.toString(format) : QStringLiteral("notime");
}

} // namespace

QString StretchName(const QString &dataFile, std::optional<int> input, std::optional<std::int64_t> fromKey,
                    std::optional<std::int64_t> toKey)
{
    QString name = BaseOf(dataFile);
    if (input)
        name += QStringLiteral("_in%1").arg(*input);
    const QString dayAndTime = QStringLiteral("yyyyMMdd-HHmmss");
    name += u'_' + (fromKey ? Stamp(*fromKey, dayAndTime) : QStringLiteral("start"));
    QString end = QStringLiteral("end");
    if (toKey) {
        const bool sameDay = fromKey && DateTimeOfKey(*fromKey).date() == DateTimeOfKey(*toKey).date();
        end = Stamp(*toKey, sameDay ? QStringLiteral("HHmmss") : dayAndTime);
    }
    return name + u'_' + end;
}

QString FrameFileName(const QString &dataFile, std::int64_t record, std::optional<std::int64_t> timeKey,
                      std::int32_t input)
{
    const QString time =
        timeKey ? Stamp(*timeKey, QStringLiteral("yyyyMMdd-HHmmss-zzz")) : QStringLiteral("notime");
    // One arg() call: a '%' in the data file's name stays as it is.
    return QStringLiteral("%1_%2_%3_in%4.jpg")
        .arg(BaseOf(dataFile), QStringLiteral("%1").arg(record, 6, 10, QLatin1Char('0')), time,
             QString::number(input));
}

QString IsoTimeOfKey(std::int64_t key)
{
    const QDateTime fields = DateTimeOfKey(key);
    return fields.isValid() ? fields.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                            : QStringLiteral("invalid");
}

QString VideoManifestName(const QString &videoFile)
{
    return videoFile + QStringLiteral(".sha256.txt");
}
