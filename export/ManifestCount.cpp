/*
 * Counts the manifest lines that begin with the word frame and a tab, in one streamed pass that
 * holds a single 64 KiB chunk in memory.
 */
#include "export/ManifestCount.h"

#include "export/ExportVerify.h"

#include <QFile>

#include <array>

std::optional<std::int64_t> CountManifestFrames(const QString &target)
{
    QFile file(ManifestOfTarget(target));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static constexpr char kFrame[] = "frame\t";
    constexpr int kFrameLength = static_cast<int>(sizeof(kFrame) - 1);
    std::array<char, 1 << 16> chunk{};
    std::int64_t frames = 0;
    int matched = 0; // characters of kFrame at the current line's start; -1 once it differs
    for (;;) {
        const qint64 got = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return frames;
        for (qint64 i = 0; i < got; ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (c == '\n') {
                matched = 0;
            } else if (matched >= 0) {
                // matched carries over from one chunk to the next, so a word split between two
                // reads still counts. "frames" differs at its sixth character and is skipped up to
                // the next newline.
                matched = c == kFrame[matched] ? matched + 1 : -1;
                if (matched == kFrameLength) {
                    ++frames;
                    matched = -1;
                }
            }
        }
    }
}
