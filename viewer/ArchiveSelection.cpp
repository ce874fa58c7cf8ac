// The menu command "Выбор DAT и IND файлов": choose, open and show an archive.
#include "AutoSizeLabel.h"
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
    // Every way out but a shown record leaves the window without an archive;
    // a failed display keeps the controls as they were.
    bool noArchive = true;
    Reported([&] {
        ArchiveState &s = State_;
        s.DatFileName.clear();
        s.IndFileName.clear();
        s.CurrentIndex = 0;
        OD1->setDirectory(s.ExeDir);
        OD2->setDirectory(s.ExeDir);
        s.DatStream.close();
        s.IndStream.close();

        QString chosen;
        if (!RunOpenDialog(*OD1, OD1FileName_, chosen))
            return;
        s.DatFileName = chosen;
        s.DatStream = OpenNamed(s.DatFileName);

        OD2->setDirectory(QFileInfo(s.DatFileName).absolutePath());
        if (!RunOpenDialog(*OD2, OD2FileName_, chosen))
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
    });
    if (noArchive)
        EnterState(ControlState::NoArchive);
}
