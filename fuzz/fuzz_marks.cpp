// Arbitrary bytes as a case file, as "Открыть отметки…" reads one that came
// from outside. The reader must refuse what is malformed with its line and
// column and never read past its input; whatever it accepts must obey the
// format and write back to bytes that read as the same marks. A breach aborts.
#include "export/MarksFile.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Hex64(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

void CheckFrame(const marks::MarkFrame &frame)
{
    Check(Hex64(frame.sha256) && !frame.pairFile.isEmpty() && !frame.pairFile.contains(u'/'));
    Check(frame.pairRecord >= 0 && frame.recordNumber >= 0);
}

bool SameFrame(const marks::MarkFrame &a, const marks::MarkFrame &b)
{
    const bool sameTime = a.frameTime == b.frameTime || (std::isnan(a.frameTime) && std::isnan(b.frameTime));
    marks::MarkFrame x = a;
    marks::MarkFrame y = b;
    x.frameTime = y.frameTime = 0;
    return sameTime && x == y;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A copy of exactly the input's bytes, so reading past them is caught.
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    CaseFile file;
    try {
        file = ParseMarksFile(bytes);
    } catch (const MarksFileError &error) {
        Check(QByteArray(error.what()).startsWith("строка "));
        return 0;
    }
    Check(file.marks.size() <= static_cast<std::size_t>(kMostMarks));
    for (const marks::Mark &mark : file.marks) {
        CheckFrame(mark.first);
        CheckFrame(mark.last);
        Check(mark.last.recordNumber >= mark.first.recordNumber);
        Check(mark.kind == marks::Kind::Stretch || SameFrame(mark.first, mark.last));
        Check(mark.kind == marks::Kind::Point || (mark.filterInput >= 1 && mark.filterInput <= 16));
    }
    // What was accepted writes back and reads as the same.
    const CaseFile again = ParseMarksFile(MarksFileBytes(file));
    Check(again.files == file.files && again.marks.size() == file.marks.size());
    for (std::size_t i = 0; i < file.marks.size(); ++i) {
        Check(SameFrame(again.marks[i].first, file.marks[i].first));
        Check(SameFrame(again.marks[i].last, file.marks[i].last));
        Check(again.marks[i].title == file.marks[i].title && again.marks[i].note == file.marks[i].note);
    }
    return 0;
}
