#pragma once
// The names an export gives its outputs.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "<base>[_in<N>]_<yyyyMMdd-HHmmss>_<end>", the end as HHmmss on the same day
// and as yyyyMMdd-HHmmss otherwise, e.g. "ev_in3_20040305-140709_140900".
// Without a start or end time "start" / "end" stand in.
QString StretchName(const QString &dataFile, std::optional<int> input, std::optional<std::int64_t> fromKey,
                    std::optional<std::int64_t> toKey);

// "<base>_<record, six digits or more>_<yyyyMMdd-HHmmss-zzz>_in<input>.jpg",
// the year as IsoTimeOfKey's; "notime" for a stamp that has no time.
QString FrameFileName(const QString &dataFile, std::int64_t record, std::optional<std::int64_t> timeKey,
                      std::int32_t input);

// A time key as ISO 8601 with milliseconds, "2004-03-05T14:07:09.000";
// years past 9999 take more digits, and years are numbered as ISO 8601 and
// the time label do (1 BC is "0000", 19 BC "-0018"). "invalid" where Qt's
// calendar ends.
QString IsoTimeOfKey(std::int64_t key);

// The key IsoTimeOfKey wrote this text for; none for any other text.
std::optional<std::int64_t> KeyOfIsoTime(std::string_view text);

// A line of SHA256SUMS as sha256sum writes it; a name with a backslash or
// line break takes sha256sum's escaped form.
std::string ChecksumLine(const std::string &hex, const QString &fileName);

// The manifest beside a video: "<target>.sha256.txt".
QString VideoManifestName(const QString &videoFile);
inline constexpr const char *kFolderManifestName = "manifest.sha256.txt";
inline constexpr const char *kChecksumFileName = "SHA256SUMS";
