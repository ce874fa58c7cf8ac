// The case file: what is written reads back as it was, anything malformed is
// refused with its line and column, and an existing file is never replaced
// unless the caller was told to.
#include "core/SafeFileWrite.h"
#include "export/MarksFile.h"
#include "testing/CoreTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// The edited texts below depend on these values: Frame(1) has record number 101, offset
// 9223372036854775806 and a hash of 64 ones.
marks::MarkFrame Frame(std::int64_t record)
{
    marks::MarkFrame frame;
    frame.pairFile = QStringLiteral("ев \"1\".dat"); // Cyrillic and a quote survive
    frame.pairRecord = record;
    frame.recordNumber = record + 100;
    // A double has 53 bits of precision and would turn 9223372036854775806 into
    // 9223372036854775808, so a reader that goes through one is caught here.
    frame.datOffset = std::numeric_limits<std::int64_t>::max() - record; // 64-bit exact
    frame.frameSize = std::numeric_limits<std::int32_t>::min();
    frame.frameTime = 38051.60634259259 + record;
    frame.input = -3;
    frame.system = 2147483647;
    // The last digit of the record, 64 times over: a valid hash that differs between the frames of
    // the sample.
    frame.sha256 = QString(64, QChar(char16_t(u'0' + record % 10)));
    return frame;
}

CaseFile Sample()
{
    CaseFile file;
    file.files = {{QStringLiteral("ев.dat"), QStringLiteral("data"), 123456789012},
                  {QStringLiteral("ев.IND"), QStringLiteral("index"), 510}};
    marks::Mark point = marks::PointMark(Frame(1), QStringLiteral("Отметка 1"));
    point.note = QStringLiteral("line\none\ttab \\ </script> & 😀 <\uFEFF"); // a mark after an escape
    marks::Mark stretch = marks::StretchMark(Frame(2), Frame(9), true, 16, QStringLiteral("Въезд"));
    marks::Mark nan = marks::PointMark(Frame(3), QString());
    // A NaN is not equal to itself, so roundTrip has to check this mark apart from the others.
    nan.first.frameTime = nan.last.frameTime = std::numeric_limits<double>::quiet_NaN();
    file.marks = {point, stretch, nan};
    return file;
}

// A valid file with one piece of its text replaced.
QByteArray Edited(const char *from, const char *to)
{
    // The first occurrence is the one replaced. Lengths are in bytes, which matters for the
    // Cyrillic pieces, where a letter takes two.
    QByteArray bytes = MarksFileBytes(Sample());
    const qsizetype at = bytes.indexOf(from);
    if (at < 0)
        return "text to replace not found";
    return bytes.replace(at, qsizetype(qstrlen(from)), to);
}

} // namespace

class MarksFileTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip();
    void refused_data();
    void refused();
    void tooManyMarks();
    void writeNeverReplacesUnasked();
};

void MarksFileTest::roundTrip()
{
    const CaseFile sample = Sample();
    const QByteArray bytes = MarksFileBytes(sample);
    const CaseFile read = ParseMarksFile(bytes);
    QCOMPARE(read.files, sample.files);
    QCOMPARE(read.marks.size(), sample.marks.size());
    // Leaves out the third mark, whose NaN would make the comparison fail even after a perfect
    // read.
    for (std::size_t i = 0; i < 2; ++i)
        QCOMPARE(read.marks[i], sample.marks[i]);
    QVERIFY(std::isnan(read.marks[2].first.frameTime));
    QVERIFY(bytes.contains("\"version\": 1"));
    QVERIFY(!bytes.contains("</script>"));                            // safe to embed in a page as it stands
    // The stamp of Frame(1) is 38052.60634259259: one day after 2004-03-05, and 0.60634259259 of a
    // day is 52388 seconds, or 14:33:08.
    QVERIFY(bytes.contains("\"time\": \"2004-03-06 14:33:08.000\"")); // for people reading it
}

void MarksFileTest::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("reason");
    const QByteArray whole = MarksFileBytes(Sample());
    QTest::newRow("empty") << QByteArray() << 1 << 1 << "обрывается";
    // The nine characters take in the name, the colon, the space and the opening brace in column
    // 14, so the error points just past the end, at column 15.
    QTest::newRow("cut short") << whole.left(whole.indexOf("\"last\"") + 9) << 13 << 15 << "обрывается";
    QTest::newRow("not JSON") << QByteArray("hello") << 1 << 1 << "ожидается значение";
    QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}") << 1 << 9 << "имя";
    // The file ends in a line break, so the added letter stands alone on a new line.
    QTest::newRow("text after the object") << whole + "x" << 18 << 1 << "лишние";
    QTest::newRow("another format") << Edited("datview-marks", "something") << 2 << 13 << "не файл отметок";
    QTest::newRow("a later version") << Edited("\"version\": 1", "\"version\": 2") << 3 << 14 << "версия";
    QTest::newRow("changed hash") << Edited("\"sha256\": \"1111", "\"sha256\": \"X111") << 10 << 244
                                  << "SHA-256";
    // One digit fewer leaves 63.
    QTest::newRow("short hash") << Edited("\"sha256\": \"1111", "\"sha256\": \"111") << 10 << 244
                                << "SHA-256";
    QTest::newRow("duplicate name") << Edited("\"note\": \"\"", "\"note\": \"\", \"note\": \"\"") << 11 << 55
                                    << "повторяется";
    QTest::newRow("unknown field") << Edited("\"role\": \"index\"", "\"role\": \"index\", \"x\": 1") << 6
                                   << 46 << "неизвестное поле";
    // Columns count characters, not bytes: the pair's name before this value holds two Cyrillic
    // letters of two bytes each, and counting bytes would give 56 where 54 is expected.
    QTest::newRow("record not a number")
        << Edited("\"pairRecord\": 1,", "\"pairRecord\": \"1\",") << 10 << 54 << "целое";
    QTest::newRow("negative record") << Edited("\"pairRecord\": 1,", "\"pairRecord\": -1,") << 10 << 54
                                     << "пределов";
    QTest::newRow("fraction for an integer")
        << Edited("\"pairRecord\": 1,", "\"pairRecord\": 1.5,") << 10 << 54 << "целое";
    // 2 to the 63rd, one more than a signed 64-bit number holds.
    QTest::newRow("offset beyond 64 bits")
        << Edited("\"datOffset\": 9223372036854775806", "\"datOffset\": 9223372036854775808") << 10 << 85
        << "целое";
    QTest::newRow("pair with a folder") << Edited("\"pair\": \"ев \\\"1\\\".dat\", \"pairRecord\": 1",
                                                  "\"pair\": \"../x.dat\", \"pairRecord\": 1")
                                        << 10 << 24 << "без папки";
    QTest::newRow("unknown kind") << Edited("\"kind\": \"point\"", "\"kind\": \"line\"") << 9 << 14 << "вид";
    // The end's record number drops from 109 to 1, below the 102 of the start.
    QTest::newRow("stretch end before start")
        << Edited("\"record\": 109", "\"record\": 1") << 13 << 14 << "раньше";
    // The sample's 16 is the highest input the filter takes.
    QTest::newRow("filter input 17") << Edited("\"input\": 16}", "\"input\": 17}") << 11 << 87 << "пределов";
    // The first byte announces a two-byte character, but the next is a plain parenthesis and
    // cannot complete it.
    QTest::newRow("bad UTF-8") << Edited("Въезд", "\xD0\x28") << 11 << 35 << "UTF-8";
    // The first half of a surrogate pair with no second half names no character.
    QTest::newRow("lone surrogate") << Edited("\"note\": \"\"", "\"note\": \"\\ud800\"") << 11 << 52
                                    << "суррогат";
    QTest::newRow("control character") << Edited("Въезд", "a\x01") << 11 << 36 << "управляющий";
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + whole << 1 << 1 << "метка";
    QTest::newRow("too deep") << QByteArray(100, '[') << 1 << 66 << "вложенность";
}

void MarksFileTest::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, reason);
    try {
        ParseMarksFile(bytes);
        QFAIL("accepted");
    } catch (const MarksFileError &error) {
        const QString text = QString::fromUtf8(error.what());
        // The position must open the message exactly; the reason only has to appear somewhere in
        // it.
        QVERIFY2(text.startsWith(QStringLiteral("строка %1, столбец %2: ").arg(line).arg(column)),
                 qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
    }
}

void MarksFileTest::tooManyMarks()
{
    // At the limit a file reads; one mark more is refused by name, not by running out of memory.
    CaseFile file;
    file.marks.assign(kMostMarks, marks::PointMark(Frame(1), QStringLiteral("m")));
    const QByteArray bytes = MarksFileBytes(file);
    QCOMPARE(int(ParseMarksFile(bytes).marks.size()), kMostMarks);
    // A copy of a valid mark, so nothing but the count can be refused.
    file.marks.push_back(file.marks.front());
    try {
        ParseMarksFile(MarksFileBytes(file));
        QFAIL("accepted");
    } catch (const MarksFileError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("отметок больше 100000")),
                 error.what());
    }
}

void MarksFileTest::writeNeverReplacesUnasked()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("case.marks.json"));
    const CaseFile sample = Sample();
    WriteMarksFile(path, sample, false, {});
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), MarksFileBytes(sample));
    written.close();

    // It has no marks, so the count alone tells which of the two is on disk: three for the sample,
    // none for this one.
    CaseFile other;
    QVERIFY_THROWS_EXCEPTION(FileWriteError, WriteMarksFile(path, other, false, {}));
    QCOMPARE(ReadMarksFile(path).marks.size(), sample.marks.size()); // untouched
    // The same call with the flag set is allowed to replace the file.
    WriteMarksFile(path, other, true, {});
    QCOMPARE(ReadMarksFile(path).marks.size(), std::size_t(0));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"case.marks.json"})); // no temporary left

    // A folder he may not write: refused, nothing half written.
    QVERIFY_THROWS_EXCEPTION(FileWriteError,
                             WriteMarksFile(QStringLiteral("/proc/case.marks.json"), sample, false, {}));
}

DATVIEW_GUILESS_TEST_MAIN(MarksFileTest)
#include "marks_file_test.moc"
