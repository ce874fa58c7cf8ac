// Writing a whole file into a folder the user cannot write. Permission bits do
// not stop root, so each case runs in a child process that, under root, first
// becomes the unprivileged user "nobody".
#include "core/SafeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdint>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs WriteWholeFile in a child process as an unprivileged user, with writes
// beyond sizeLimit bytes failing as on a full disk (0: no limit). Returns the
// error text, "" when it succeeded, or "child: ..." when the child could not run.
QString WriteAsUser(const QString &target, const QByteArray &bytes, rlim_t sizeLimit)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("child: no pipe");
    const passwd *nobody = ::getpwnam("nobody");
    const pid_t pid = ::fork();
    if (pid < 0)
        return QStringLiteral("child: no fork");
    if (pid == 0) {
        ::close(channel[0]);
        std::string result;
        if (::geteuid() == 0 && (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                                 ::setuid(nobody->pw_uid) != 0)) {
            result = "child: cannot become nobody";
        } else {
            if (sizeLimit > 0) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{sizeLimit, sizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            try {
                const std::vector<std::uint8_t> content(bytes.begin(), bytes.end());
                WriteWholeFile(target, content, {});
            } catch (const std::exception &e) {
                result = e.what();
            }
        }
        const ssize_t written = ::write(channel[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray result;
    char chunk[256];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        result.append(chunk, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child: failed");
    return QString::fromUtf8(result);
}

} // namespace

class SafeFileWriteTest : public QObject {
    Q_OBJECT

private slots:
    void unwritableFolder_data();
    void unwritableFolder();
};

void SafeFileWriteTest::unwritableFolder_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("fileWritable");
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<QString>("error"); // "cannot create", "write" or "" for success

    QTest::newRow("writable file is written in place") << true << true << 0 << "";
    QTest::newRow("short write in place is reported") << true << true << 4 << "write";
    QTest::newRow("read-only file cannot be replaced") << true << false << 0 << "cannot create";
    QTest::newRow("new file cannot be created") << false << false << 0 << "cannot create";
}

void SafeFileWriteTest::unwritableFolder()
{
    QFETCH(bool, exists);
    QFETCH(bool, fileWritable);
    QFETCH(int, sizeLimit);
    QFETCH(QString, error);
    if (::geteuid() == 0 && !::getpwnam("nobody"))
        QSKIP("no unprivileged user to run as");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    const QString target = folder + QStringLiteral("/frame.jpg");
    QVERIFY(QDir().mkdir(folder));
    if (exists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("old content") == 11);
        file.close();
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(target, fileWritable ? readable | QFile::WriteGroup | QFile::WriteOther
                                                           : readable));
    }
    const auto readAndEnter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                              QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), readAndEnter | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(folder, readAndEnter));
    const auto restore =
        qScopeGuard([&] { QFile::setPermissions(folder, readAndEnter | QFile::WriteOwner); });

    const QByteArray frame("\xFF\xD8 the new frame \xFF\xD9");
    const QString result = WriteAsUser(target, frame, rlim_t(sizeLimit));

    QVERIFY2(!result.startsWith(QStringLiteral("child:")), qPrintable(result));
    if (error.isEmpty()) {
        QCOMPARE(result, QString());
        QCOMPARE(ReadAll(target), frame);
    } else if (error == QLatin1String("write")) {
        QCOMPARE(result, QString::fromLatin1(kStreamWriteError));
    } else {
        QCOMPARE(result, CannotCreateFileText(target));
        QCOMPARE(ReadAll(target), exists ? QByteArray("old content") : QByteArray());
    }
    // Nothing but the target is ever left in the folder.
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(left, exists ? QStringList{QStringLiteral("frame.jpg")} : QStringList{});
}

QTEST_GUILESS_MAIN(SafeFileWriteTest)
#include "safe_file_write_test.moc"
