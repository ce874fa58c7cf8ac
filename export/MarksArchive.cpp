/*
 * Translates between an archive's record numbers and the description of a frame that a mark
 * stores. MarkFrameOf goes from a record number to the pair name, offsets and hash; RecordOf goes
 * back from a pair name and the record within that pair. LookupIn joins RecordOf with a fresh read
 * and hash in one callback, so a stored mark can be compared with the present bytes.
 */
#include "export/MarksArchive.h"

#include "export/Sha256.h"

#include <QFile>
#include <QFileInfo>

QString PairName(const archive::PairFiles &pair)
{
    return QFileInfo(QFile::decodeName(pair.dataFile.c_str())).fileName();
}

marks::MarkFrame MarkFrameOf(const archive::Archive &archive, std::int64_t i)
{
    archive::IndexRecord record;
    archive.Record(i, record);
    archive::FrameBuffer bytes;
    archive.Frame(i, record, bytes);
    const archive::RecordPlace place = archive.Place(i);
    const std::vector<archive::PairFiles> files = archive.Files();
    marks::MarkFrame frame;
    // A place whose pair lies beyond the file list yields an empty name instead of an index out of
    // range.
    frame.pairFile = place.pair < files.size() ? PairName(files[place.pair]) : QString();
    frame.pairRecord = place.record;
    frame.recordNumber = i;
    frame.datOffset = record.DatOffset();
    frame.frameSize = record.FrameSize();
    frame.frameTime = record.FrameTime();
    frame.input = record.InputNo();
    frame.system = record.SystemNo();
    frame.sha256 = QString::fromStdString(HexOf(Sha256().Of(bytes.data(), bytes.size())));
    return frame;
}

std::optional<std::int64_t> RecordOf(const archive::Archive &archive, const QString &pairFile,
                                     std::int64_t pairRecord)
{
    if (pairRecord < 0)
        return std::nullopt;
    for (const archive::PairFiles &pair : archive.Files()) {
        // The first pair of that name decides. With firstRecord 1000 and 200 records, pairRecord 5
        // gives 1005 and pairRecord 200 gives none.
        if (PairName(pair) == pairFile)
            return pairRecord < pair.records ? std::optional(pair.firstRecord + pairRecord) : std::nullopt;
    }
    return std::nullopt;
}

marks::FrameLookup LookupIn(const archive::Archive &archive)
{
    return
        [&archive](const QString &pairFile, std::int64_t pairRecord) -> std::optional<marks::RecordedFrame> {
            const std::optional<std::int64_t> i = RecordOf(archive, pairFile, pairRecord);
            if (!i)
                return std::nullopt;
            archive::IndexRecord record;
            archive.Record(*i, record);
            // The hash starts empty: a frame whose read throws still returns its offset and size,
            // whereas an absent record returns none.
            marks::RecordedFrame recorded{record.DatOffset(), record.FrameSize(), {}};
            try {
                archive::FrameBuffer bytes;
                archive.Frame(*i, record, bytes);
                recorded.sha256 = QString::fromStdString(HexOf(Sha256().Of(bytes.data(), bytes.size())));
            } catch (...) {
                // The bytes cannot be read: they differ from the marked ones.
            }
            return recorded;
        };
}
