#include "core/RecordingPairs.h"

#include "core/IndexSibling.h"
#include "core/StampOrder.h"
#include "core/TimeText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <numeric>

namespace {

bool IsDataFile(const QFileInfo &info)
{
    return info.suffix().compare(QStringLiteral("dat"), Qt::CaseInsensitive) == 0;
}

// With the folder listed once (entries by base name), the sibling rule costs
// nothing per data file; without, it lists the data file's folder itself.
void AddDataFile(const QString &dataFile, RecordingFiles &found, const QFileInfoList *entries = nullptr)
{
    const QString sibling = entries ? FindIndexSiblingAmong(dataFile, *entries) : FindIndexSibling(dataFile);
    if (!sibling.isEmpty()) {
        found.pairs.push_back({dataFile, sibling});
        return;
    }
    const QStringList candidates =
        entries ? AmbiguousIndexSiblingsAmong(dataFile, *entries) : AmbiguousIndexSiblings(dataFile);
    if (candidates.isEmpty()) {
        found.leftOut.push_back({dataFile, QStringLiteral("нет индексного файла")});
        return;
    }
    QStringList names;
    for (const QString &candidate : candidates)
        names << QFileInfo(candidate).fileName();
    found.leftOut.push_back(
        {dataFile, QStringLiteral("несколько индексных файлов (%1)").arg(names.join(QStringLiteral(", ")))});
}

} // namespace

RecordingFiles PairsInFolder(const QString &folder)
{
    RecordingFiles found;
    const QDir dir(folder);
    // Files only, by name as the system spells them; links to files count, folders never.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QHash<QString, QFileInfoList> indexesByBase;
    for (const QFileInfo &entry : entries) {
        if (HasIndexExtension(entry.fileName()))
            indexesByBase[entry.completeBaseName()] << entry;
    }
    const QFileInfoList none;
    for (const QFileInfo &entry : entries) {
        if (IsDataFile(entry)) {
            const auto same = indexesByBase.constFind(entry.completeBaseName());
            AddDataFile(entry.absoluteFilePath(), found, same == indexesByBase.cend() ? &none : &*same);
        }
    }
    return found;
}

RecordingFiles PairsOfFiles(const QStringList &names)
{
    RecordingFiles found;
    for (const QString &name : names) {
        const QFileInfo info(name);
        if (info.isDir()) {
            RecordingFiles inside = PairsInFolder(info.absoluteFilePath());
            found.pairs.insert(found.pairs.end(), inside.pairs.begin(), inside.pairs.end());
            found.leftOut.insert(found.leftOut.end(), inside.leftOut.begin(), inside.leftOut.end());
        } else {
            AddDataFile(info.absoluteFilePath(), found);
        }
    }
    return found;
}

std::optional<std::int64_t> FirstGoodStamp(const archive::Archive &archive, std::int64_t limit)
{
    const std::int64_t count = std::min(archive.Count(), limit);
    if (count <= 0)
        return std::nullopt;
    // A few records first, as the first good stamp is nearly always among them;
    // more only while none is found (a thousand pairs open with a read of each).
    for (std::int64_t reading = std::min<std::int64_t>(count, 16);; reading = std::min(count, reading * 16)) {
        std::vector<std::uint8_t> block(static_cast<std::size_t>(reading) * archive::kRecordSize);
        const std::int64_t got = archive.Scan(0, reading, block.data());
        StampOrder order;
        for (std::int64_t i = 0; i < got; ++i) {
            const std::optional<std::int64_t> stamp =
                FrameTimeKey(archive::FrameTimeAt(block.data() + i * archive::kRecordSize));
            // The last record read has a successor in the archive unless the archive ends there.
            if (i + 1 == got && got < count)
                break;
            std::optional<std::int64_t> next;
            if (i + 1 < got)
                next = FrameTimeKey(archive::FrameTimeAt(block.data() + (i + 1) * archive::kRecordSize));
            if (order.Next(stamp, next) == StampKind::Good)
                return stamp;
        }
        if (reading >= count || got < reading)
            return std::nullopt;
    }
}

std::vector<std::size_t> RecordingOrder(const std::vector<std::optional<std::int64_t>> &firstStamps,
                                        const QStringList &dataFileNames)
{
    std::vector<std::size_t> order(firstStamps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::optional<std::int64_t> &sa = firstStamps[a];
        const std::optional<std::int64_t> &sb = firstStamps[b];
        if (sa.has_value() != sb.has_value())
            return sa.has_value(); // a pair with no good stamp has no place in time: after the others
        if (sa && *sa != *sb)
            return *sa < *sb;
        return QFileInfo(dataFileNames.value(static_cast<qsizetype>(a))).fileName() <
               QFileInfo(dataFileNames.value(static_cast<qsizetype>(b))).fileName();
    });
    return order;
}

QString LeftOutText(const std::vector<LeftOutFile> &leftOut)
{
    QString text = QStringLiteral("Не открыты файлы записи:");
    for (const LeftOutFile &file : leftOut)
        text += u'\n' + QFileInfo(file.file).fileName() + QStringLiteral(": ") + file.reason;
    return text;
}
