// The menu command "Выбор DAT и IND файлов": choose, open and show an archive;
// and the same steps for files named on the command line or dropped on the window.
#include "AutoSizeLabel.h"
#include "IndexSibling.h"
#include "PictureWidget.h"
#include "Unit1.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// Puts the full name last chosen into the dialog's name box. selectFile()
// would also move the dialog into that name's folder, and the folder the
// dialog starts in is set by the caller.
void OfferName(QFileDialog &dialog, const QString &lastName)
{
    // A file left selected in the list by an earlier run would win over the name in the box.
    if (auto *list = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView")))
        list->clearSelection();
    if (auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        nameBox->setText(lastName);
}

// Runs an open dialog; on acceptance returns true with the full name chosen,
// which the dialog offers again next time.
bool RunOpenDialog(QFileDialog &dialog, QString &lastName, QString &chosen)
{
    OfferName(dialog, lastName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    chosen = files.first();
    lastName = chosen;
    return true;
}

archive::ArchiveFile OpenNamed(const QString &name)
{
    return archive::OpenArchiveFile(QFile::encodeName(name).toStdString());
}

} // namespace

void TViewer_Form::DatFileSelectClick()
{
    OpenArchiveBy(
        [this](QString &chosen) {
            OD1->setDirectory(State_.ExeDir);
            OD2->setDirectory(State_.ExeDir);
            return RunOpenDialog(*OD1, OD1FileName_, chosen);
        },
        [this](QString &chosen) { return ChooseIndexFile(chosen); });
}

void TViewer_Form::OpenArchiveFiles(const QString &dataFile, const QString &indexFile)
{
    OpenArchiveBy(
        [&](QString &chosen) {
            chosen = dataFile;
            OD1FileName_ = dataFile; // offered by the dialog next time, as if chosen there
            return true;
        },
        [&](QString &chosen) {
            const QString sibling = indexFile.isEmpty() ? FindIndexSibling(dataFile) : indexFile;
            if (sibling.isEmpty())
                return ChooseIndexFile(chosen); // none beside it, or several: the user picks
            chosen = sibling;
            OD2FileName_ = sibling;
            return true;
        });
}

bool TViewer_Form::ChooseIndexFile(QString &chosen)
{
    OD2->setDirectory(QFileInfo(State_.DatFileName).absolutePath());
    return RunOpenDialog(*OD2, OD2FileName_, chosen);
}

void TViewer_Form::OpenArchiveBy(const std::function<bool(QString &)> &chooseData,
                                 const std::function<bool(QString &)> &chooseIndex)
{
    // Every way out but a shown record leaves the window without an archive;
    // a failed display keeps the controls as they were.
    bool noArchive = true;
    Reported([&] {
        ArchiveState &s = State_;
        s.DatFileName.clear();
        s.IndFileName.clear();
        s.CurrentIndex = 0;
        s.DatStream.close();
        s.IndStream.close();

        QString chosen;
        if (!chooseData(chosen))
            return;
        s.DatFileName = chosen;
        s.DatStream = OpenNamed(s.DatFileName);

        if (!chooseIndex(chosen))
            return; // the data file stays open until the next selection
        SetAutoSizedText(*Label1, QString());
        SetAutoSizedText(*Label2, QString());
        s.IndFileName = chosen;
        s.IndStream = OpenNamed(s.IndFileName);

        // An index without one whole record is an empty archive: nothing to
        // read or show, and both files stay open until the next selection.
        if (archive::RecordCount(s.IndStream) == 0)
            return;
        noArchive = false;
        archive::ReadIndexRecord(s.IndStream, s.CurrentIndex, s.CurrentRecord);
        ShowCurrentImage();
        EnterState(ControlState::ArchiveOpen);
        // The keys work at once; a click in the input field takes the focus back.
        Image1->setFocus(Qt::OtherFocusReason);
    });
    if (noArchive)
        EnterState(ControlState::NoArchive);
}
