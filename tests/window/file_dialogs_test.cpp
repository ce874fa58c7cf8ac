// The one helper that runs every file dialog, through the real window: which
// paths lead to an open file, that open archive files cannot be deleted or
// renamed from a dialog while other files and new folders still can, the
// dialog's size, and the name box's completion list.
#include "testing/TestSupport.h"
#include "window/Unit1.h"
#include "window/dialogs/FileDialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

using testsupport::Find;
using testsupport::TempArchive;

namespace {

// An open descriptor closed with the object.
struct OpenFile {
    explicit OpenFile(const QString &path) : fd(::open(QFile::encodeName(path).constData(), O_RDONLY)) {}
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

// Runs the steps, in order, inside the file dialogs the window opens, each once
// its dialog is on screen; a step ends by accepting or rejecting its dialog.
// Questions a dialog asks meanwhile (delete this file?) are answered Yes.
class InsideDialogs : public QObject {
public:
    using Step = std::function<void(QFileDialog &)>;
    explicit InsideDialogs(QList<Step> steps) : steps_(std::move(steps)) { qApp->installEventFilter(this); }
    ~InsideDialogs() override { qApp->removeEventFilter(this); }
    int pending() const { return int(steps_.size()); }
    QStringList questions;
    QStringList menuOffers; // what the last context menus offered, emptied by the caller

private:
    testsupport::ModalsAnsweredByTest answeredHere_;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous())
            return false;
        if (auto *dialog = qobject_cast<QFileDialog *>(watched); dialog && !steps_.isEmpty()) {
            QTimer::singleShot(0, this, [this, dialog = QPointer<QFileDialog>(dialog)] {
                if (!dialog || steps_.isEmpty())
                    return;
                const Step step = steps_.takeFirst();
                step(*dialog);
                if (dialog->isVisible())
                    dialog->reject(); // a step that failed half-way
            });
        } else if (auto *menu = qobject_cast<QMenu *>(watched)) {
            // A file list's context menu: note what it offers, choose Delete when it may.
            QTimer::singleShot(0, this, [this, menu = QPointer<QMenu>(menu)] {
                if (!menu)
                    return;
                QAction *remove = nullptr;
                for (QAction *action : menu->actions()) {
                    if (action->objectName() == QLatin1String("qt_rename_action") && action->isEnabled())
                        menuOffers << QStringLiteral("rename");
                    if (action->objectName() == QLatin1String("qt_delete_action") && action->isEnabled())
                        remove = action;
                }
                if (remove)
                    menuOffers << QStringLiteral("delete");
                menu->close();
                if (remove)
                    remove->trigger();
            });
        } else if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            QTimer::singleShot(0, this, [this, box = QPointer<QMessageBox>(box)] {
                if (!box)
                    return;
                questions << box->text();
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
                else
                    box->reject();
            });
        }
        return false;
    }

private:
    QList<Step> steps_;
};

void Accept(QFileDialog &dialog, const QString &fullPath)
{
    Find<QAbstractItemView>(dialog, QStringLiteral("listView"))->clearSelection();
    Find<QLineEdit>(dialog, QStringLiteral("fileNameEdit"))->setText(fullPath);
    QMetaObject::invokeMethod(&dialog, "accept");
}

QFileSystemModel *ModelOf(QFileDialog &dialog)
{
    return qobject_cast<QFileSystemModel *>(
        Find<QAbstractItemView>(dialog, QStringLiteral("listView"))->model());
}

// Selects path in the dialog's list as a click on it would.
QModelIndex Select(QFileDialog &dialog, const QString &path)
{
    auto *list = Find<QAbstractItemView>(dialog, QStringLiteral("listView"));
    const QModelIndex index = ModelOf(dialog)->index(path);
    list->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return index;
}

// What a user could do to the files in the dialog's folder.
struct Attempts {
    QStringList renameOffered; // the context menu's Rename was enabled
    QStringList deleted;       // the file was gone after the context menu's Delete
    QStringList renamed;       // an edit in the list (F2) renamed the file
    bool newFolder = false;
    bool newFolderRenamable = false;
};

// Tries, inside the dialog showing folder, to delete and rename each of names
// through the list's context menu and an edit in place, then makes a new folder.
void TryAll(QFileDialog &dialog, const QString &folder, const QStringList &names, InsideDialogs &steps,
            Attempts &attempts)
{
    // Every file shows, as after typing "*" into the name box.
    dialog.setNameFilter(QStringLiteral("*"));
    dialog.setDirectory(folder);
    QFileSystemModel *model = ModelOf(dialog);
    const QModelIndex root = model->index(folder);
    if (!QTest::qWaitFor([&] { return model->rowCount(root) >= names.size(); }))
        return;
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        const QModelIndex index = Select(dialog, path);
        QAbstractItemView *view = Find<QAbstractItemView>(dialog, QStringLiteral("treeView"));
        if (!view->isVisible())
            view = Find<QAbstractItemView>(dialog, QStringLiteral("listView"));
        steps.menuOffers.clear();
        emit view->customContextMenuRequested(view->visualRect(index).center());
        if (steps.menuOffers.contains(QStringLiteral("rename")))
            attempts.renameOffered << name;
        if (!QFileInfo::exists(path)) {
            attempts.deleted << name;
            continue;
        }
        if (model->setData(model->index(path), name + QStringLiteral(".renamed")))
            attempts.renamed << name;
    }
    const int foldersBefore = int(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    Find<QAction>(dialog, QStringLiteral("qt_new_folder_action"))->trigger();
    const QStringList folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    attempts.newFolder = folders.size() == foldersBefore + 1;
    // The new folder gets its name as the user types it into the list.
    if (attempts.newFolder)
        attempts.newFolderRenamable = model->setData(model->index(QDir(folder).filePath(folders.first())),
                                                     QStringLiteral("made.here")) &&
                                      QFileInfo(QDir(folder).filePath(QStringLiteral("made.here"))).isDir();
    dialog.reject();
}

} // namespace

class FileDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void leadsToOpenFile_data();
    void leadsToOpenFile();
    void openArchiveFilesAreSafeInTheDialogs_data();
    void openArchiveFilesAreSafeInTheDialogs();
    void newFolderWorksAfterLeavingAnOpenFile();
    void dialogsOpenLargeEnough();
    void completionListClosesWithTheDialog();
    void folderDialogReturnsTheFolderAndOffersItAgain();
};

void FileDialogsTest::leadsToOpenFile_data()
{
    QTest::addColumn<QString>("path"); // relative to a folder holding a/b/open.dat and a/other.dat
    QTest::addColumn<bool>("leads");
    QTest::newRow("the open file") << "a/b/open.dat" << true;
    QTest::newRow("a symbolic link to it") << "link.dat" << true;
    QTest::newRow("a hard link to it") << "hard.dat" << true;
    QTest::newRow("its folder") << "a/b" << true;
    QTest::newRow("the folder above") << "a" << true;
    QTest::newRow("a link to its folder") << "folderlink" << true;
    QTest::newRow("another file beside it") << "a/other.dat" << false;
    QTest::newRow("another folder") << "c" << false;
    QTest::newRow("a missing name") << "a/b/missing.dat" << false;
    QTest::newRow("its old name after a rename") << "renamed:a/b/open.dat" << false;
    QTest::newRow("its folder after a rename") << "renamed:c" << true;
}

void FileDialogsTest::leadsToOpenFile()
{
    QFETCH(QString, path);
    QFETCH(bool, leads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("a/b")) && root.mkpath(QStringLiteral("c")));
    const QString open = root.filePath(QStringLiteral("a/b/open.dat"));
    QVERIFY(testsupport::WriteBytes(open, "frames"));
    QVERIFY(testsupport::WriteBytes(root.filePath(QStringLiteral("a/other.dat")), "frames"));
    QVERIFY(QFile::link(open, root.filePath(QStringLiteral("link.dat"))));
    QCOMPARE(::link(QFile::encodeName(open).constData(),
                    QFile::encodeName(root.filePath(QStringLiteral("hard.dat"))).constData()),
             0);
    QVERIFY(QFile::link(root.filePath(QStringLiteral("a/b")), root.filePath(QStringLiteral("folderlink"))));
    const OpenFile file(open);
    QVERIFY(file.fd >= 0);
    if (path.startsWith(QLatin1String("renamed:"))) {
        // Moved while open: what counts is where the file lies now.
        QVERIFY(QFile::rename(open, root.filePath(QStringLiteral("c/open.dat"))));
        path = path.mid(8);
    }

    const int openFiles[] = {-1, file.fd};
    QCOMPARE(LeadsToOpenFile(root.filePath(path), openFiles), leads);
    QCOMPARE(LeadsToOpenFile(root.filePath(path), {}), false);
}

void FileDialogsTest::openArchiveFilesAreSafeInTheDialogs_data()
{
    QTest::addColumn<bool>("saveDialog"); // false: the index dialog, while the data file is open
    QTest::addColumn<QStringList>("protectedNames");
    QTest::newRow("index dialog") << false << QStringList{QStringLiteral("sample.dat")};
    QTest::newRow("save dialog") << true
                                 << QStringList{QStringLiteral("sample.dat"), QStringLiteral("sample.IND")};
}

void FileDialogsTest::openArchiveFilesAreSafeInTheDialogs()
{
    QFETCH(bool, saveDialog);
    QFETCH(QStringList, protectedNames);
    TempArchive archive;
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    QVERIFY(testsupport::WriteBytes(archive.path(QStringLiteral("spare.jpg")), "spare"));
    // The archive's folder, seen from the folder above, leads to the open files too.
    QTemporaryDir outer;
    QVERIFY(outer.isValid());
    const QString nested = outer.filePath(QStringLiteral("archive"));
    QVERIFY(QDir().mkdir(nested));
    QVERIFY(QFile::rename(archive.datPath(), nested + QStringLiteral("/sample.dat")));
    QVERIFY(QFile::rename(archive.indPath(), nested + QStringLiteral("/sample.IND")));
    QVERIFY(QFile::rename(archive.path(QStringLiteral("spare.jpg")), nested + QStringLiteral("/spare.jpg")));
    const QString dat = nested + QStringLiteral("/sample.dat");
    const QString ind = nested + QStringLiteral("/sample.IND");

    TViewer_Form window;
    Attempts inFolder;
    Attempts above;
    InsideDialogs *steps = nullptr;
    const auto inside = [&](QFileDialog &dialog) {
        TryAll(dialog, nested,
               {QStringLiteral("sample.dat"), QStringLiteral("sample.IND"), QStringLiteral("spare.jpg")},
               *steps, inFolder);
    };
    // The folder that holds the open files, seen from the folder above.
    const auto fromAbove = [&](QFileDialog &dialog) {
        TryAll(dialog, outer.path(), {QStringLiteral("archive")}, *steps, above);
    };
    const auto openData = [&](QFileDialog &dialog) { Accept(dialog, dat); };
    if (saveDialog) {
        const QString problem = testsupport::OpenArchive(window, dat, ind);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    InsideDialogs scripted(saveDialog ? QList<InsideDialogs::Step>{inside, fromAbove}
                                      : QList<InsideDialogs::Step>{openData, inside, openData, fromAbove});
    steps = &scripted;
    const QString command = saveDialog ? QStringLiteral("JPEGSaveMenu") : QStringLiteral("DatFileSelect");
    QVERIFY(testsupport::Trigger(window, command));
    QVERIFY(testsupport::Trigger(window, command));
    QCOMPARE(scripted.pending(), 0);
    // Only the deletions that happened were asked about.
    QCOMPARE(scripted.questions.size(), saveDialog ? 1 : 2);

    QStringList unprotected{QStringLiteral("sample.dat"), QStringLiteral("sample.IND"),
                            QStringLiteral("spare.jpg")};
    for (const QString &name : protectedNames)
        unprotected.removeAll(name);
    QCOMPARE(inFolder.renameOffered, unprotected);
    QCOMPARE(inFolder.deleted, unprotected);
    QCOMPARE(inFolder.renamed, QStringList());
    for (const QString &name : protectedNames)
        QVERIFY2(QFileInfo::exists(nested + u'/' + name), qPrintable(name));
    QVERIFY(inFolder.newFolder);
    QVERIFY(inFolder.newFolderRenamable);
    QCOMPARE(above.renameOffered, QStringList());
    QCOMPARE(above.deleted, QStringList());
    QCOMPARE(above.renamed, QStringList());
    QVERIFY(above.newFolder);
    QVERIFY(above.newFolderRenamable);
}

void FileDialogsTest::newFolderWorksAfterLeavingAnOpenFile()
{
    // A user clicks the open file, then goes up a folder: the folder above takes new folders.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inner = dir.filePath(QStringLiteral("archive"));
    QVERIFY(QDir().mkdir(inner));
    const QString open = inner + QStringLiteral("/open.dat");
    QVERIFY(testsupport::WriteBytes(open, "frames"));
    const OpenFile file(open);
    QVERIFY(file.fd >= 0);
    KeepNoFileDialogSettings();
    QWidget owner;
    auto *dialog = new QFileDialog(&owner);
    SetUpOpenDialog(*dialog, QStringLiteral("*"), QStringLiteral("dat"));
    bool readOnlyOnTheFile = false;
    bool made = false;
    InsideDialogs steps({[&](QFileDialog &d) {
        QFileSystemModel *model = ModelOf(d);
        if (!QTest::qWaitFor([&] { return model->rowCount(model->index(inner)) >= 1; }))
            return;
        Select(d, open);
        readOnlyOnTheFile = model->isReadOnly();
        d.setDirectory(dir.path());
        Find<QAbstractButton>(d, QStringLiteral("newFolderButton"))->click(); // does nothing when disabled
        made = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 2;
        d.reject();
    }});
    const int openFiles[] = {file.fd};
    RunFileDialog(*dialog, inner, openFiles);
    QCOMPARE(steps.pending(), 0);
    QVERIFY(readOnlyOnTheFile);
    QVERIFY(made);
    QVERIFY(QFileInfo::exists(open));
}

void FileDialogsTest::dialogsOpenLargeEnough()
{
    TViewer_Form window;
    for (const char *name : {"OD1", "SPD1"}) {
        auto *dialog = Find<QFileDialog>(window, QString::fromLatin1(name));
        QSize shown;
        InsideDialogs steps({[&shown](QFileDialog &d) {
            shown = d.size();
            d.reject();
        }});
        RunFileDialog(*dialog, QDir::tempPath(), {});
        QCOMPARE(steps.pending(), 0);
        const QSize room = dialog->screen()->availableGeometry().size();
        QCOMPARE(shown, kFileDialogSize.boundedTo(room));
        QVERIFY2(shown.width() >= 800 || shown.width() == room.width(), name);
    }
}

void FileDialogsTest::completionListClosesWithTheDialog()
{
    TempArchive archive;
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    TViewer_Form window;
    window.show();
    auto *dialog = Find<QFileDialog>(window, QStringLiteral("OD1"));
    QLineEdit *nameBox = Find<QLineEdit>(*dialog, QStringLiteral("fileNameEdit"));
    QCompleter *completer = nameBox->completer();
    QVERIFY(completer);
    bool folderListed = false;
    bool listShown = false;
    InsideDialogs steps({[&](QFileDialog &d) {
        // Typing the start of a name lists the names that begin so, once the folder is listed.
        QFileSystemModel *model = ModelOf(d);
        folderListed = QTest::qWaitFor([&] { return model->rowCount(model->index(archive.dir())) >= 1; });
        nameBox->setFocus();
        QTest::keyClicks(nameBox, QStringLiteral("sam"));
        listShown = QTest::qWaitFor([completer] { return completer->popup()->isVisible(); });
        QMetaObject::invokeMethod(&d, "accept");
    }});
    QCOMPARE(RunFileDialog(*dialog, archive.dir(), {}), archive.path(QStringLiteral("sam.dat")));
    QCOMPARE(steps.pending(), 0);
    QVERIFY(folderListed);
    QVERIFY(listShown);
    QVERIFY(!completer->popup()->isVisible());

    // A listing that arrives after the dialog closed would open the list again.
    completer->complete();
    QCoreApplication::processEvents();
    QVERIFY(!completer->popup()->isVisible());
}

void FileDialogsTest::folderDialogReturnsTheFolderAndOffersItAgain()
{
    // As a later export to a folder would use it, starting in the data file's folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("кадры"));
    QVERIFY(QDir().mkdir(chosen));
    KeepNoFileDialogSettings(); // as the window does before it makes its dialogs
    QWidget owner;
    auto *dialog = new QFileDialog(&owner);
    SetUpFolderDialog(*dialog);
    QString offered;
    QString listed;
    InsideDialogs steps({[&](QFileDialog &d) { Accept(d, chosen); },
                         [&](QFileDialog &d) {
                             offered = Find<QLineEdit>(d, QStringLiteral("fileNameEdit"))->text();
                             listed = d.directory().absolutePath();
                             d.reject();
                         }});
    QCOMPARE(RunFileDialog(*dialog, dir.path(), {}), chosen);
    QCOMPARE(RunFileDialog(*dialog, dir.path(), {}), QString());
    QCOMPARE(steps.pending(), 0);
    QCOMPARE(offered, chosen);
    QCOMPARE(listed, QDir(dir.path()).absolutePath());
}

DATVIEW_VIEWER_TEST_MAIN(FileDialogsTest)
#include "file_dialogs_test.moc"
