// Damaged archives through the real window: one row per fault and control.
// Each row checks the message and whether that control reports it in the box
// or drops it, what stays on screen, that the next good record still shows,
// and that the viewer leaves both archive files exactly as they were.
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

// The decoder's message codes, so expected texts name the fault rather than a number.
#include <jerror.h>
#include <jpeglib.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::Click;
using testsupport::ClickBar;
using testsupport::Find;
using testsupport::LabelText;
using testsupport::ModalAnswers;
using testsupport::OffsetText;
using testsupport::PictureProblem;
using testsupport::Playing;
using testsupport::TempArchive;

namespace {

enum class Fault {
    IndexUnderOneRecord,
    PartialLastRecord,
    ZeroSize,
    NegativeSize,
    HugeSize,
    NegativeOffset,
    OffsetPastEnd,
    EndsOneBytePastEnd,
    EndsAtEnd,
    TruncatedScan,
    RandomBytes,
    OneByte,
    HugePicture,
    TwelveBit,
    Progressive,
    Cmyk,
    TimeNaN,
    TimeInfinity,
    Time1e300,
    TimeMinus1e12,
    TimeMinusQuarter,
    Int32MinNumbers,
    DataCutWhileOpen,
    IndexLocked,
};

// How the damaged record is reached. Opening and LRewBut land on record 0, the
// steps and the bar's middle on record 1, RRewBut and the bar's right edge on
// the last record.
enum class Control { Opening, LRew, R1, Bar, Tick, RRew, BarEnd };

constexpr int kRecords = 3;
// Any frame buffer of these archives fits in this; a forged FrameSize must not
// make the viewer reserve more.
constexpr std::size_t kNoHugeAllocation = 1 << 20;

const char *ControlName(Control control)
{
    switch (control) {
    case Control::Opening: return "at opening";
    case Control::LRew: return "LRewBut";
    case Control::R1: return "R1But";
    case Control::Bar: return "bar click";
    case Control::Tick: return "playback tick";
    case Control::RRew: return "RRewBut";
    case Control::BarEnd: return "bar click at the right edge";
    }
    return "?";
}

int Landing(Control control)
{
    switch (control) {
    case Control::Opening:
    case Control::LRew: return 0;
    case Control::R1:
    case Control::Bar:
    case Control::Tick: return 1;
    case Control::RRew:
    case Control::BarEnd: return kRecords - 1;
    }
    return -1;
}

bool Reports(Control control)
{
    using testsupport::Reach;
    switch (control) {
    case Control::Opening: return testsupport::ReportsShowingError(Reach::Opening);
    case Control::LRew: return testsupport::ReportsShowingError(Reach::LRewBut);
    case Control::R1: return testsupport::ReportsShowingError(Reach::R1But);
    case Control::Bar:
    case Control::BarEnd: return testsupport::ReportsShowingError(Reach::Bar);
    case Control::Tick: return testsupport::ReportsShowingError(Reach::Tick);
    case Control::RRew: return testsupport::ReportsShowingError(Reach::RRewBut);
    }
    return false;
}

samplegen::ArchiveOptions Small()
{
    samplegen::ArchiveOptions options;
    options.frames = kRecords;
    options.width = 64;
    options.height = 48;
    return options;
}

// Record k's own time stamp as the ru_RU formats write it: one second apart from 14:07:09.
QString OwnTime(int record)
{
    return QStringLiteral("05.03.2004 14:07:%1").arg(9 + record, 2, 10, QChar(u'0'));
}

QString GoodLabel2(int record)
{
    return QStringLiteral("Время %1 Система 1 : Вход 1").arg(OwnTime(record));
}

QString JpegErrorText(int code)
{
    return QStringLiteral("JPEG error #%1.").arg(code);
}

QStringList BoxTexts(const ModalAnswers &answers)
{
    QStringList texts;
    for (const ModalAnswers::Seen &box : answers.boxes())
        texts << box.text;
    return texts;
}

// A file's bytes and modification time, to prove the viewer never wrote it.
struct FileSnapshot {
    QByteArray bytes;
    std::int64_t mtimeNs = -1;
};

FileSnapshot Snapshot(const QString &path)
{
    FileSnapshot snapshot;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        snapshot.bytes = file.readAll();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        snapshot.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return snapshot;
}

// Empty when the file is as it was; else what changed.
QString Changed(const QString &path, const FileSnapshot &before)
{
    const FileSnapshot now = Snapshot(path);
    QStringList changes;
    if (now.bytes != before.bytes)
        changes
            << QStringLiteral("content (%1 bytes, was %2)").arg(now.bytes.size()).arg(before.bytes.size());
    if (now.mtimeNs != before.mtimeNs)
        changes << QStringLiteral("modification time");
    return changes.isEmpty() ? QString()
                             : path + QStringLiteral(" changed: ") + changes.join(QStringLiteral(", "));
}

QByteArray Bytes(const std::vector<std::uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray RecordBytes(const samplegen::ArchiveRecord &record)
{
    const auto image = samplegen::EncodeIndexRecord(record);
    return QByteArray(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
}

// Where the start-of-frame segment begins (its FF), walking the segments after SOI.
std::size_t FindStartOfFrame(const std::vector<std::uint8_t> &jpeg)
{
    std::size_t pos = 2;
    while (pos + 9 < jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)
            return pos;
        pos += 2 + (std::size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    }
    return 0;
}

// Frame `frame`'s picture encoded afresh: progressive, as CMYK, or baseline.
std::vector<std::uint8_t> EncodeFrame(int frame, Fault fault)
{
    const samplegen::ArchiveOptions options = Small();
    const std::vector<std::uint8_t> rgb = samplegen::FramePixels(frame, options);
    if (fault == Fault::Cmyk) {
        // Adobe CMYK is stored inverted: (r, g, b, 255) reads back as r, g, b.
        std::vector<std::uint8_t> inks;
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            inks.insert(inks.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        return samplegen::EncodeJpeg(inks.data(), options.width, options.height, 4, options.quality);
    }
    return samplegen::EncodeJpeg(rgb.data(), options.width, options.height, 3, options.quality,
                                 fault == Fault::Progressive);
}

// The bytes a fault puts at the end of the data file for the damaged record,
// or nothing when the fault is made another way.
std::vector<std::uint8_t> AppendedFrame(Fault fault, int landing, const TempArchive &archive)
{
    switch (fault) {
    case Fault::Progressive:
    case Fault::Cmyk: return EncodeFrame(landing, fault);
    case Fault::HugePicture:
    case Fault::TwelveBit: {
        std::vector<std::uint8_t> jpeg = EncodeFrame(landing, fault);
        const std::size_t sof = FindStartOfFrame(jpeg);
        if (sof == 0)
            return {};
        if (fault == Fault::TwelveBit) {
            jpeg[sof + 1] = 0xC1; // extended sequential, as 12-bit frames are coded
            jpeg[sof + 4] = 12;
        } else {
            for (std::size_t k : {sof + 5, sof + 7}) { // height, then width
                jpeg[k] = 65500 >> 8;
                jpeg[k + 1] = 65500 & 0xFF;
            }
        }
        return jpeg;
    }
    case Fault::DataCutWhileOpen: {
        // A copy of the record's own frame, last in the file, where a cut reaches it.
        const samplegen::ArchiveRecord &own = archive.records().at(std::size_t(landing));
        QFile dat(archive.datPath());
        if (!dat.open(QIODevice::ReadOnly) || !dat.seek(own.datOffset))
            return {};
        const QByteArray bytes = dat.read(own.frameSize);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    default: return {};
    }
}

samplegen::ArchiveOptions OptionsFor(Fault fault, int landing)
{
    samplegen::ArchiveOptions options = Small();
    using samplegen::FrameDamage;
    switch (fault) {
    case Fault::ZeroSize: options.damage[landing] = FrameDamage::ZeroSize; break;
    case Fault::NegativeSize: options.damage[landing] = FrameDamage::NegativeSize; break;
    case Fault::TruncatedScan: options.damage[landing] = FrameDamage::Truncated; break;
    case Fault::RandomBytes: options.damage[landing] = FrameDamage::NotJpeg; break;
    default: break;
    }
    return options;
}

// Rewrites the archive so that record `landing` carries the fault. Returns
// what went wrong, or an empty string.
QString MakeFault(Fault fault, int landing, TempArchive &archive)
{
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    samplegen::ArchiveRecord &bad = records.at(std::size_t(landing));
    const qint64 datSize = QFileInfo(archive.datPath()).size();

    const std::vector<std::uint8_t> appended = AppendedFrame(fault, landing, archive);
    const bool appends = fault == Fault::Progressive || fault == Fault::Cmyk || fault == Fault::HugePicture ||
                         fault == Fault::TwelveBit || fault == Fault::DataCutWhileOpen;
    if (appends) {
        if (appended.empty())
            return QStringLiteral("no frame to append");
        QFile dat(archive.datPath());
        if (!dat.open(QIODevice::Append) || dat.write(Bytes(appended)) != qint64(appended.size()))
            return QStringLiteral("cannot append to the data file");
        bad.datOffset = datSize;
        bad.frameSize = std::int32_t(appended.size());
    }

    switch (fault) {
    case Fault::HugeSize: bad.frameSize = 2000000000; break;
    case Fault::NegativeOffset: bad.datOffset = -1; break;
    case Fault::OffsetPastEnd: bad.datOffset = datSize + 1000; break;
    case Fault::EndsOneBytePastEnd: bad.frameSize = std::int32_t(datSize - bad.datOffset + 1); break;
    case Fault::EndsAtEnd: bad.frameSize = std::int32_t(datSize - bad.datOffset); break;
    case Fault::OneByte: bad.frameSize = 1; break;
    case Fault::TimeNaN: bad.frameTime = std::numeric_limits<double>::quiet_NaN(); break;
    case Fault::TimeInfinity: bad.frameTime = std::numeric_limits<double>::infinity(); break;
    case Fault::Time1e300: bad.frameTime = 1e300; break;
    case Fault::TimeMinus1e12: bad.frameTime = -1e12; break;
    case Fault::TimeMinusQuarter: bad.frameTime = -0.25; break;
    case Fault::Int32MinNumbers:
        bad.inputNo = std::numeric_limits<std::int32_t>::min();
        bad.systemNo = std::numeric_limits<std::int32_t>::min();
        break;
    default: break;
    }
    if (!archive.rewriteIndex(records))
        return archive.error();

    if (fault == Fault::IndexUnderOneRecord) {
        // 50 bytes of a sound record: reading them as one would show a frame.
        if (!testsupport::WriteBytes(archive.indPath(), RecordBytes(records[0]).left(50)))
            return QStringLiteral("cannot shorten the index");
    }
    if (fault == Fault::PartialLastRecord) {
        // The tail would name a frame outside the data file if it were read as a record.
        samplegen::ArchiveRecord tail = records[0];
        tail.datOffset = -1;
        QFile ind(archive.indPath());
        if (!ind.open(QIODevice::Append) || ind.write(RecordBytes(tail).left(50)) != 50)
            return QStringLiteral("cannot append to the index");
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Control)

namespace {

// An archive whose record `landing` carries the fault, and both files' state
// before the viewer saw them.
struct DamagedArchive {
    DamagedArchive(Fault fault, int landing) : archive(OptionsFor(fault, landing))
    {
        if (archive.ok())
            problem = MakeFault(fault, landing, archive);
        else
            problem = archive.error();
        dat = Snapshot(archive.datPath());
        ind = Snapshot(archive.indPath());
        if (problem.isEmpty() && (dat.bytes.isEmpty() || dat.mtimeNs < 0 || ind.mtimeNs < 0))
            problem = QStringLiteral("no snapshot of the archive files");
    }
    // Empty when neither file changed by a byte nor was touched; else what changed.
    QString changes() const
    {
        return (Changed(archive.datPath(), dat) + u'\n' + Changed(archive.indPath(), ind)).trimmed();
    }

    TempArchive archive;
    QString problem; // why the archive could not be made
    FileSnapshot dat;
    FileSnapshot ind;
};

// Opens the archive through the menu, expecting a box with this text, or none.
QString Open(TViewer_Form &window, const TempArchive &archive, const QString &box)
{
    ModalAnswers answers;
    answers.acceptFile(archive.datPath()).acceptFile(archive.indPath());
    if (!box.isEmpty())
        answers.closeBox();
    if (!testsupport::Trigger(window, QStringLiteral("DatFileSelect")))
        return QStringLiteral("DatFileSelect out of reach");
    if (!answers.finished())
        return answers.problems();
    const QStringList expected = box.isEmpty() ? QStringList() : QStringList{box};
    if (BoxTexts(answers) != expected)
        return QStringLiteral("boxes: ") + BoxTexts(answers).join(u'|');
    return {};
}

// Uses the control on the window, as a user would.
void Use(TViewer_Form &window, Control control)
{
    switch (control) {
    case Control::Opening: break;
    case Control::LRew: Click(window, "LRewBut"); break;
    case Control::R1: Click(window, "R1But"); break;
    case Control::RRew: Click(window, "RRewBut"); break;
    case Control::Bar: ClickBar(window, Find<QProgressBar>(window, "PB1")->width() / 2); break;
    case Control::BarEnd: ClickBar(window, Find<QProgressBar>(window, "PB1")->width() - 1); break;
    case Control::Tick:
        Click(window, "RRevBut");
        window.RevTimerTimer(); // called as the timer would, so no other tick comes between
        break;
    }
}

// One row per fault and control. error: the text of the box a reporting control
// shows (empty: no error at all). drawn: the damaged record's own picture is
// drawn. label2: Label2 once the record is reached, "%1" standing for the
// record's own time stamp; empty: it keeps the text it had.
void AddRows(const char *fault, Fault kind, std::initializer_list<Control> controls, const QString &error,
             bool drawn, const QString &label2)
{
    for (Control control : controls)
        QTest::addRow("%s, %s", fault, ControlName(control)) << kind << control << error << drawn << label2;
}

} // namespace

class BadInputTest : public QObject {
    Q_OBJECT

private slots:
    void damagedIndexOpensNothing_data();
    void damagedIndexOpensNothing();
    void damagedRecordReached_data();
    void damagedRecordReached();
};

void BadInputTest::damagedIndexOpensNothing_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("error"); // the box at opening, %1 standing for the index's path; empty: none

    QTest::newRow("index under one record, at opening") << Fault::IndexUnderOneRecord << QString();
    QTest::newRow("index file locked by another program, at opening")
        << Fault::IndexLocked << QStringLiteral("Cannot open file %1.");
}

void BadInputTest::damagedIndexOpensNothing()
{
    QFETCH(Fault, fault);
    QFETCH(QString, error);
    const DamagedArchive damaged(fault, 0);
    QVERIFY2(damaged.problem.isEmpty(), qPrintable(damaged.problem));
    const TempArchive &archive = damaged.archive;
    if (!error.isEmpty())
        error = error.arg(archive.indPath());
    {
        TViewer_Form window;
        std::unique_ptr<testsupport::FileLock> lock;
        if (fault == Fault::IndexLocked) {
            lock = std::make_unique<testsupport::FileLock>(archive.indPath());
            QVERIFY(lock->locked());
        }
        const QString opened = Open(window, archive, error);
        QVERIFY2(opened.isEmpty(), qPrintable(opened));

        for (const char *name : {"LRewBut", "L1But", "LRevBut", "StopBut", "RRevBut", "R1But", "RRewBut"})
            QVERIFY2(!Find<QAbstractButton>(window, QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(!Find<QProgressBar>(window, QStringLiteral("PB1"))->isEnabled());
        QVERIFY(!Find<QAction>(window, QStringLiteral("JPEGSaveMenu"))->isEnabled());
        QVERIFY(window.ShownPicture().isNull());
        QCOMPARE(LabelText(window, "Label1"), QString());
        QCOMPARE(LabelText(window, "Label2"), QString());
        // Nothing was read: no record, no frame.
        QVERIFY(window.State().CurrentRecord.Raw == archive::IndexRecord().Raw);
        QCOMPARE(window.State().FrameBuffer.size(), std::size_t(0));
        QVERIFY(window.State().JpegImage->Bytes().empty());
        QVERIFY2(window.State().FrameBuffer.capacity() <= kNoHugeAllocation,
                 qPrintable(QString::number(window.State().FrameBuffer.capacity())));
    }
    // The viewer has closed both files, neither changed by a byte nor touched.
    const QString changes = damaged.changes();
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
}

void BadInputTest::damagedRecordReached_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Control>("control");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QString>("label2");

    const QString own = QStringLiteral("Время %1 Система 1 : Вход 1");
    const QString read = QStringLiteral("Stream read error.");
    const QString memory = QStringLiteral("Out of memory while expanding memory stream.");
    const QString invalidFloat = QStringLiteral("Invalid floating point operation.");

    AddRows("partial last record", Fault::PartialLastRecord, {Control::RRew, Control::BarEnd}, {}, true, own);

    AddRows("FrameSize 0", Fault::ZeroSize, {Control::Opening, Control::R1}, JpegErrorText(JERR_INPUT_EMPTY),
            false, {});
    AddRows("FrameSize negative", Fault::NegativeSize, {Control::LRew, Control::Tick}, memory, false, {});
    AddRows("FrameSize 2000000000", Fault::HugeSize, {Control::Bar, Control::R1}, read, false, {});
    AddRows("DatOffset negative", Fault::NegativeOffset, {Control::Opening, Control::Tick}, read, false, {});
    AddRows("DatOffset beyond the end", Fault::OffsetPastEnd, {Control::Bar, Control::R1}, read, false, {});
    AddRows("frame ending one byte past the end", Fault::EndsOneBytePastEnd, {Control::LRew, Control::R1},
            read, false, {});
    AddRows("frame ending at the very end", Fault::EndsAtEnd, {Control::Bar}, {}, true, own);
    AddRows("data file cut while open", Fault::DataCutWhileOpen, {Control::LRew, Control::R1}, read, false,
            {});

    AddRows("frame cut mid-scan", Fault::TruncatedScan, {Control::Bar, Control::R1}, {}, true, own);
    AddRows("random bytes", Fault::RandomBytes, {Control::Bar, Control::Tick}, JpegErrorText(JERR_NO_SOI),
            false, {});
    AddRows("one byte", Fault::OneByte, {Control::Opening, Control::R1}, JpegErrorText(JERR_NO_SOI), false,
            {});
    AddRows("65500 x 65500 header", Fault::HugePicture, {Control::LRew, Control::R1},
            QStringLiteral("Out of memory."), false, {});
    AddRows("12-bit samples", Fault::TwelveBit, {Control::Bar, Control::R1},
            JpegErrorText(JERR_BAD_PRECISION), false, {});
    AddRows("progressive", Fault::Progressive, {Control::Opening, Control::R1}, {}, true, own);
    AddRows("CMYK", Fault::Cmyk, {Control::Bar, Control::Tick}, {}, true, own);

    // The picture is drawn before the time label fails; Label2 keeps its text.
    AddRows("FrameTime NaN", Fault::TimeNaN, {Control::Bar, Control::R1}, invalidFloat, true, {});
    AddRows("FrameTime +infinity", Fault::TimeInfinity, {Control::Opening, Control::Tick}, invalidFloat, true,
            {});
    AddRows("FrameTime 1e300", Fault::Time1e300, {Control::LRew, Control::R1}, invalidFloat, true, {});
    // 1e12 days is 8.64e19 ms, beyond a signed 64-bit count.
    AddRows("FrameTime -1e12", Fault::TimeMinus1e12, {Control::Bar, Control::R1}, invalidFloat, true, {});
    AddRows("FrameTime -0.25", Fault::TimeMinusQuarter, {Control::R1}, {}, true,
            QStringLiteral("Время 30.12.1899 06:00:00 Система 1 : Вход 1"));
    AddRows("InputNo and SystemNo INT32_MIN", Fault::Int32MinNumbers, {Control::Opening, Control::R1}, {},
            true, QStringLiteral("Время %1 Система -2147483648 : Вход -2147483648"));
}

void BadInputTest::damagedRecordReached()
{
    QFETCH(Fault, fault);
    QFETCH(Control, control);
    QFETCH(QString, error);
    QFETCH(bool, drawn);
    QFETCH(QString, label2);

    const int landing = Landing(control);
    DamagedArchive damaged(fault, landing);
    QVERIFY2(damaged.problem.isEmpty(), qPrintable(damaged.problem));
    const TempArchive &archive = damaged.archive;
    label2.replace(QStringLiteral("%1"), OwnTime(landing));
    const QString boxText = Reports(control) ? error : QString();
    {
        TViewer_Form window;
        // The window first shows record 1 of an earlier archive, so a picture
        // kept on screen is told from frame 0.
        std::unique_ptr<TempArchive> previous;
        if (landing == 0) {
            previous = std::make_unique<TempArchive>(Small(), QStringLiteral("previous"));
            QVERIFY2(previous->ok(), qPrintable(previous->error()));
            const QString problem =
                testsupport::OpenArchive(window, previous->datPath(), previous->indPath());
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            ModalAnswers noBoxes;
            Click(window, "R1But");
            QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
            const QString picture = PictureProblem(window, 1);
            QVERIFY2(picture.isEmpty(), qPrintable(picture));
        }

        // Opening reaches the fault when it sits in record 0 and is there already.
        const bool faultAtOpening = landing == 0 && fault != Fault::DataCutWhileOpen;
        const QString opened = Open(window, archive, faultAtOpening ? error : QString());
        QVERIFY2(opened.isEmpty(), qPrintable(opened));

        // Where the control starts from, and what is on screen there.
        int shownBefore = 0;
        QString label2Before;
        if (control == Control::Opening) {
            shownBefore = 1; // the earlier archive's record 1; the selection emptied the labels
        } else {
            ModalAnswers noBoxes;
            if (control == Control::LRew) {
                Click(window, "R1But");
                Click(window, "R1But");
                shownBefore = 2;
            }
            QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
            QCOMPARE(window.State().CurrentIndex, shownBefore);
            label2Before = GoodLabel2(shownBefore);
            QCOMPARE(LabelText(window, "Label2"), label2Before);
            const QString picture = PictureProblem(window, shownBefore);
            QVERIFY2(picture.isEmpty(), qPrintable(picture));
        }

        if (fault == Fault::DataCutWhileOpen) {
            // Another program cuts the data file inside the record's frame;
            // the viewer's lock is advisory and does not stop it.
            const samplegen::ArchiveRecord &bad = archive.records().at(std::size_t(landing));
            QCOMPARE(::truncate(QFile::encodeName(archive.datPath()).constData(),
                                bad.datOffset + bad.frameSize / 2),
                     0);
            damaged.dat = Snapshot(archive.datPath());
        }

        if (control != Control::Opening) {
            ModalAnswers answers;
            if (!boxText.isEmpty())
                answers.closeBox();
            Use(window, control);
            QVERIFY2(answers.finished(), qPrintable(answers.problems()));
            QCOMPARE(BoxTexts(answers), boxText.isEmpty() ? QStringList() : QStringList{boxText});
        }

        // The record is reached whatever its frame holds.
        QCOMPARE(window.State().CurrentIndex, landing);
        QCOMPARE(LabelText(window, "Label1"),
                 OffsetText(archive.records().at(std::size_t(landing)).datOffset));
        QString picture;
        if (control == Control::Opening && !drawn && !error.isEmpty()) {
            // A first frame that fails leaves no picture, not the earlier archive's.
            QVERIFY(window.ShownPicture().isNull());
        } else {
            picture = PictureProblem(window, drawn ? landing : shownBefore);
            QVERIFY2(picture.isEmpty(), qPrintable(picture));
        }
        QCOMPARE(LabelText(window, "Label2"), label2.isEmpty() ? label2Before : label2);
        if (control == Control::Tick) {
            QVERIFY(Playing(window)); // a dropped error does not stop playback
            Click(window, "StopBut");
        }

        // The next good record shows as ever.
        {
            ModalAnswers noBoxes;
            Click(window, "R1But");
            QVERIFY2(noBoxes.seen().isEmpty(), qPrintable(noBoxes.problems()));
        }
        const int next = std::min(landing + 1, kRecords - 1);
        QCOMPARE(window.State().CurrentIndex, next);
        picture = PictureProblem(window, next);
        QVERIFY2(picture.isEmpty(), qPrintable(picture));
        QCOMPARE(LabelText(window, "Label2"), GoodLabel2(next));
        QVERIFY2(window.State().FrameBuffer.capacity() <= kNoHugeAllocation,
                 qPrintable(QString::number(window.State().FrameBuffer.capacity())));
    }
    // The viewer has closed both files, neither changed by a byte nor touched.
    const QString changes = damaged.changes();
    QVERIFY2(changes.isEmpty(), qPrintable(changes));
}

DATVIEW_VIEWER_TEST_MAIN(BadInputTest)
#include "bad_input_test.moc"
