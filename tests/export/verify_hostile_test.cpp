// A "video" that is really a playlist or a concatenation list, or a file that
// is not a regular file: the check reads only what the manifest says was
// written, so it refuses each without opening anything else, connecting
// anywhere or blocking.
#include "archive/PairArchive.h"
#include "export/ExportEngine.h"
#include "export/ExportVerify.h"
#include "testing/CoreTestSupport.h"
#include "tests/export/WholeExport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Exports the whole archive; the archive files are closed again afterwards.
ExportResult Export(const testsupport::TempArchive &archive, const QString &target, ExportFormat format)
{
    return exporttest::ExportWhole(archive, target, format);
}

// A TCP listener on 127.0.0.1 that never sends a byte. A thread accepts
// whatever connects (and closes it at once, so that a reader that did
// connect fails quickly instead of hanging the test) and counts it.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd wait{fd_, POLLIN, 0};
                if (::poll(&wait, 1, 20) <= 0)
                    continue;
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++accepted_;
                    ::close(client);
                }
            }
        });
    }
    ~SilentListener()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }
    // Connections made so far, including one still waiting in the queue.
    int accepted()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        while (::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC) >= 0)
            ++accepted_;
        return accepted_;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
};

// Counts the opens of the files in a folder while alive.
class OpenWatch {
public:
    explicit OpenWatch(const QString &folder)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            watch_ = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0 && watch_ >= 0; }
    // The names opened since the last call.
    QStringList Opened()
    {
        QStringList names;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return names;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    names << QFile::decodeName(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_ = -1;
    int watch_ = -1;
};

// The working folder, set back when done (a concatenation list names its
// entries relative to it).
class CurrentFolder {
public:
    explicit CurrentFolder(const QString &folder) : previous_(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

} // namespace

class VerifyHostileTest : public QObject {
    Q_OBJECT

private slots:
    void refusesWhatIsNotTheVideo_data();
    void refusesWhatIsNotTheVideo();
    void refusesFilesThatAreNotRegular_data();
    void refusesFilesThatAreNotRegular();
    void cancelIsAskedBetweenPackets();
};

void VerifyHostileTest::refusesWhatIsNotTheVideo_data()
{
    QTest::addColumn<QByteArray>("content"); // of the "video"; PORT is the listener's port
    QTest::newRow("a DASH manifest fetching from a local server")
        << QByteArray("<?xml version=\"1.0\"?>\n"
                      "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                      "mediaPresentationDuration=\"PT1S\" minBufferTime=\"PT1S\" "
                      "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\">\n"
                      " <Period start=\"PT0S\">\n"
                      "  <AdaptationSet mimeType=\"video/x-matroska\">\n"
                      "   <Representation id=\"1\" bandwidth=\"1000\">\n"
                      "    <BaseURL>http://127.0.0.1:PORT/s.mkv</BaseURL>\n"
                      "   </Representation>\n"
                      "  </AdaptationSet>\n"
                      " </Period>\n"
                      "</MPD>\n");
    QTest::newRow("an HLS playlist fetching from a local server")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nhttp://127.0.0.1:PORT/s.mkv\n"
                      "#EXT-X-ENDLIST\n");
    QTest::newRow("a concatenation list naming the real video")
        << QByteArray("ffconcat version 1.0\nfile real.mkv\n");
    QTest::newRow("a concatenation list fetching from a local server")
        << QByteArray("ffconcat version 1.0\nfile http://127.0.0.1:PORT/s.mkv\n");
}

void VerifyHostileTest::refusesWhatIsNotTheVideo()
{
    QFETCH(QByteArray, content);
    testsupport::TempArchive archive(testsupport::SmallArchive(3));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const ExportResult real =
        Export(archive, archive.path(QStringLiteral("real.mkv")), ExportFormat::Matroska);
    QCOMPARE(real.framesWritten, 3);

    SilentListener listener;
    QVERIFY(listener.port() > 0);
    content.replace("PORT", QByteArray::number(listener.port()));
    // The fake names itself in a manifest listing the real video's frames, so
    // that reading through to the real video would pass.
    const QString fake = archive.path(QStringLiteral("c.mkv"));
    QVERIFY(testsupport::WriteBytes(fake, content));
    QByteArray manifest = ReadAll(real.manifest);
    const qsizetype videoLine = manifest.indexOf("\nvideo\t") + 1;
    manifest.truncate(videoLine);
    manifest += "video\t\t\t\t\t\t\t" + Sha256Hex(content) + "\tc.mkv\t\n";
    QVERIFY(testsupport::WriteBytes(fake + QStringLiteral(".sha256.txt"), manifest));

    const CurrentFolder inArchiveFolder(archive.dir());
    OpenWatch watch(archive.dir());
    QVERIFY(watch.ok());
    VerifyRequest request;
    request.target = fake;
    QString error;
    VerifyResult result;
    try {
        result = VerifyExport(request, {});
    } catch (const ExportError &e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY2(!result.passed, "a file that is not the video passed");
    QVERIFY2(error.endsWith(QStringLiteral("c.mkv: not a video that can be read")), qPrintable(error));
    QCOMPARE(listener.accepted(), 0);
    QStringList opened = watch.Opened();
    opened.removeDuplicates();
    opened.sort();
    QCOMPARE(opened, (QStringList{QStringLiteral("c.mkv"), QStringLiteral("c.mkv.sha256.txt")}));
}

void VerifyHostileTest::refusesFilesThatAreNotRegular_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("replaced"); // by a FIFO; "frame" is the second JPEG file
    QTest::addColumn<QString>("expected");
    QTest::newRow("the video") << ExportFormat::Matroska << "out.mkv"
                               << "out.mkv: not a regular file";
    QTest::newRow("the manifest") << ExportFormat::Matroska << "out.mkv.sha256.txt"
                                  << "out.mkv.sha256.txt: not a regular file";
    QTest::newRow("a JPEG file")
        << ExportFormat::JpegFolder << "frame"
        << "Кадр 2 (запись 1): sample_000001_20040305-140710-000_in1.jpg не обычный файл.";
    QTest::newRow("SHA256SUMS") << ExportFormat::JpegFolder << "SHA256SUMS"
                                << "В папке нет файла SHA256SUMS.";
}

void VerifyHostileTest::refusesFilesThatAreNotRegular()
{
    QFETCH(ExportFormat, format);
    QFETCH(QString, replaced);
    QFETCH(QString, expected);
    testsupport::TempArchive archive(testsupport::SmallArchive(3));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const bool folder = format == ExportFormat::JpegFolder;
    const QString target = archive.path(folder ? QStringLiteral("frames") : QStringLiteral("out.mkv"));
    QCOMPARE(Export(archive, target, format).framesWritten, 3);

    const QDir where(folder ? target : archive.dir());
    const QString name = replaced == QLatin1String("frame")
                             ? where.entryList({QStringLiteral("sample_000001_*")}).value(0)
                             : replaced;
    QVERIFY(!name.isEmpty());
    QVERIFY(QFile::remove(where.filePath(name)));
    QCOMPARE(::mkfifo(QFile::encodeName(where.filePath(name)).constData(), 0600), 0);

    VerifyRequest request;
    request.target = target;
    QString text;
    try {
        const VerifyResult result = VerifyExport(request, {});
        QVERIFY(!result.passed);
        text = result.mismatch;
    } catch (const ExportError &e) {
        text = QString::fromUtf8(e.what());
    }
    QVERIFY2(text.endsWith(expected), qPrintable(text));
}

// A cancel is taken while the video is read, long before the next frame
// count would ask: an export of three frames stops at once.
void VerifyHostileTest::cancelIsAskedBetweenPackets()
{
    testsupport::TempArchive archive(testsupport::SmallArchive(3));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QString target = archive.path(QStringLiteral("out.mkv"));
    QCOMPARE(Export(archive, target, ExportFormat::Matroska).framesWritten, 3);
    VerifyRequest request;
    request.target = target;
    QVERIFY(VerifyExport(request, {}).passed);
    int asked = 0;
    const VerifyResult result = VerifyExport(request, [&](std::int64_t) { return ++asked < 4; });
    QVERIFY(result.cancelled);
    QVERIFY(!result.passed);
    QVERIFY(asked >= 4);
}

DATVIEW_GUILESS_TEST_MAIN(VerifyHostileTest)
#include "verify_hostile_test.moc"
