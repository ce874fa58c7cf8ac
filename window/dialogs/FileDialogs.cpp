#include "window/dialogs/FileDialogs.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Kept on the dialog itself, so the name lives exactly as long as the dialog.
constexpr const char *kLastChosenProperty = "lastChosenFullName";
constexpr const char *kGuardName = "FileDialogGuard";

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name an open file has now, whatever name it was opened by; empty when unknown.
QString CurrentName(int fd)
{
    char name[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), name, sizeof name);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof name) || name[0] != '/')
        return {};
    return QFile::decodeName(QByteArray(name, length));
}

// The detail list's size, type and date columns as wide as their texts, and
// the name column taking the rest, so that no column is cut off.
void FitColumns(QTreeView &tree)
{
    QHeaderView *header = tree.header();
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        tree.resizeColumnToContents(column);
        others += header->sectionSize(column);
    }
    tree.resizeColumnToContents(0);
    const int rest = tree.viewport()->width() - others;
    if (header->sectionSize(0) < rest)
        header->resizeSection(0, rest);
}

// Watches one dialog while it runs: makes its file model read-only whenever a
// selected or current item leads to an open file (Qt's delete and rename give
// up on a read-only model, while making a new folder still works), keeps New
// Folder as the folder's own permissions allow, and keeps
// the name box's completion list from showing while the dialog is closed
// (a folder listing that arrives late would open it over the window).
class DialogGuard : public QObject {
public:
    explicit DialogGuard(QFileDialog &dialog) : QObject(&dialog), window_(&dialog)
    {
        setObjectName(QString::fromLatin1(kGuardName));
        list_ = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView"));
        if (list_ && list_->selectionModel()) {
            QItemSelectionModel *selection = list_->selectionModel();
            connect(selection, &QItemSelectionModel::selectionChanged, this, &DialogGuard::Update);
            connect(selection, &QItemSelectionModel::currentChanged, this, &DialogGuard::Update);
        }
        if (QCompleter *completer = Completer())
            completer->popup()->installEventFilter(this);
        tree_ = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        if (QFileSystemModel *model = Model()) {
            // Column widths follow each folder's listing, which arrives after the folder is entered.
            connect(model, &QFileSystemModel::directoryLoaded, this, [this] {
                if (tree_ && window_ && window_->isVisible())
                    FitColumns(*tree_);
            });
        }
        dialog.installEventFilter(this);
    }

    void Arm(std::span<const int> openFiles)
    {
        openFiles_.assign(openFiles.begin(), openFiles.end());
        Update();
    }

    void Disarm()
    {
        openFiles_.clear();
        Update();
        if (QCompleter *completer = Completer())
            completer->popup()->hide();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_) {
            // Once laid out on screen, when the list's width is known.
            if (event->type() == QEvent::Show && tree_)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (tree_)
                            FitColumns(*tree_);
                    },
                    Qt::QueuedConnection);
            return false;
        }
        if (event->type() == QEvent::Show && window_ && !window_->isVisible()) {
            // Hidden from the event loop: hiding inside the show would leave the window mapped.
            QPointer<QWidget> popup = qobject_cast<QWidget *>(watched);
            QMetaObject::invokeMethod(
                this,
                [popup] {
                    if (popup)
                        popup->hide();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The dialog, or null once it is being destroyed (its filters still see events then).
    QFileDialog *Dialog() const { return qobject_cast<QFileDialog *>(window_.data()); }

    QCompleter *Completer() const
    {
        QFileDialog *dialog = Dialog();
        auto *nameBox = !dialog ? nullptr : dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        return nameBox ? nameBox->completer() : nullptr;
    }

    QFileSystemModel *Model() const
    {
        QFileDialog *dialog = Dialog();
        if (!dialog)
            return nullptr;
        if (QAbstractProxyModel *proxy = dialog->proxyModel())
            return qobject_cast<QFileSystemModel *>(proxy->sourceModel());
        return list_ ? qobject_cast<QFileSystemModel *>(list_->model()) : nullptr;
    }

    QString PathOf(const QModelIndex &viewIndex) const
    {
        QModelIndex index = viewIndex;
        QFileDialog *dialog = Dialog();
        if (!dialog)
            return {};
        if (QAbstractProxyModel *proxy = dialog->proxyModel())
            index = proxy->mapToSource(index);
        QFileSystemModel *model = Model();
        return model && index.isValid() ? model->filePath(index) : QString();
    }

    void Update()
    {
        QFileSystemModel *model = Model();
        if (!model || !list_ || !list_->selectionModel())
            return;
        bool touchesOpenFile = false;
        if (!openFiles_.empty()) {
            QModelIndexList items = list_->selectionModel()->selectedRows();
            items.append(list_->selectionModel()->currentIndex());
            for (const QModelIndex &item : items) {
                const QString path = PathOf(item);
                if (!path.isEmpty() && LeadsToOpenFile(path, openFiles_)) {
                    touchesOpenFile = true;
                    break;
                }
            }
        }
        // Qt enables New Folder when it enters a folder, from the model's flags;
        // entered while read-only, the folder would refuse new folders for good.
        model->setReadOnly(false);
        const bool takesFolders = model->flags(model->index(model->rootPath())) & Qt::ItemIsDropEnabled;
        model->setReadOnly(touchesOpenFile);
        if (QFileDialog *dialog = Dialog())
            if (auto *newFolder = dialog->findChild<QWidget *>(QStringLiteral("newFolderButton")))
                newFolder->setEnabled(takesFolders);
    }

    QPointer<QWidget> window_; // the dialog; a QWidget pointer, never cast while it is destroyed
    QAbstractItemView *list_ = nullptr;
    QPointer<QTreeView> tree_;
    std::vector<int> openFiles_;
};

DialogGuard &GuardOf(QFileDialog &dialog)
{
    if (auto *guard = dynamic_cast<DialogGuard *>(
            dialog.findChild<QObject *>(QString::fromLatin1(kGuardName), Qt::FindDirectChildrenOnly)))
        return *guard;
    return *new DialogGuard(dialog); // owned by the dialog
}

// Puts the full name last chosen into the name box. selectFile() would also
// move the dialog into that name's folder, which the caller has set.
void OfferLastName(QFileDialog &dialog)
{
    const QString last = dialog.property(kLastChosenProperty).toString();
    auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!nameBox) {
        if (!last.isEmpty())
            dialog.selectFile(last);
        return;
    }
    nameBox->setText(last);
    // Setting the text also selects that file in the list, and a selection left
    // from an earlier run would win over a name typed later: drop it.
    if (auto *list = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView")))
        list->clearSelection();
}

void SetUpCommon(QFileDialog &dialog, QFileDialog::AcceptMode mode, QFileDialog::FileMode files)
{
    // Qt's own dialog: it looks the same everywhere, and the guard and preview need its widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(files);
    // Archives come from Windows machines: .dat and .DAT, .jpg and .JPG alike.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setSizeGripEnabled(true);
}

} // namespace

void KeepNoFileDialogSettings()
{
    // Qt's dialogs read and write the user's "QtProject" settings file. Pointing
    // the user scope below /dev/null, which can never be a folder, makes every
    // read find nothing and every write fail before a file or folder is made.
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

void SetUpOpenDialog(QFileDialog &dialog, const QString &nameFilter, const QString &defaultSuffix)
{
    // AnyFile: a typed name of a missing file comes back; opening it then fails.
    SetUpCommon(dialog, QFileDialog::AcceptOpen, QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter);
    dialog.setDefaultSuffix(defaultSuffix);
}

void SetUpSaveDialog(QFileDialog &dialog, const QString &nameFilter, const QString &defaultSuffix)
{
    SetUpCommon(dialog, QFileDialog::AcceptSave, QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilter(nameFilter);
    dialog.setDefaultSuffix(defaultSuffix);
}

void SetUpFolderDialog(QFileDialog &dialog)
{
    SetUpCommon(dialog, QFileDialog::AcceptOpen, QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
}

QSize FileDialogSize(const QScreen *screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? kFileDialogSize.boundedTo(screen->availableGeometry().size()) : kFileDialogSize;
}

bool LeadsToOpenFile(const QString &path, std::span<const int> openFiles)
{
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    for (int fd : openFiles) {
        struct stat open {};
        if (fd < 0 || ::fstat(fd, &open) != 0)
            continue;
        if (SameFile(open, target))
            return true;
        if (!S_ISDIR(target.st_mode))
            continue;
        const QString name = CurrentName(fd);
        if (name.isEmpty())
            return true; // where the file lies is unknown: no folder may go
        // Deleting a folder deletes what it holds; renaming it renames the file's path.
        for (QString folder = QFileInfo(name).path();; folder = QFileInfo(folder).path()) {
            struct stat above {};
            if (::stat(QFile::encodeName(folder).constData(), &above) == 0 && SameFile(above, target))
                return true;
            if (folder == QLatin1String("/"))
                break;
        }
    }
    return false;
}

QString RunFileDialog(QFileDialog &dialog, const QString &folder, std::span<const int> openFiles)
{
    DialogGuard &guard = GuardOf(dialog);
    dialog.setDirectory(folder);
    OfferLastName(dialog);
    // Never smaller than what shows a deep folder's path and the list's columns;
    // a size the user chose larger in this run stays.
    dialog.resize(dialog.size().expandedTo(FileDialogSize(dialog.screen())));

    guard.Arm(openFiles);
    const int result = dialog.exec();
    guard.Disarm();
    if (result != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return {};
    dialog.setProperty(kLastChosenProperty, chosen.first());
    return chosen.first();
}

void OfferNameNextTime(QFileDialog &dialog, const QString &fullName)
{
    dialog.setProperty(kLastChosenProperty, fullName);
}
