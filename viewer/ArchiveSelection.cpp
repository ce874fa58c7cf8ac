// The menu command "Выбор DAT и IND файлов": choose, open and show an archive.
#include "AutoSizeLabel.h"
#include "FileDialogs.h"
#include "Unit1.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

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

        QString chosen = RunFileDialog(*OD1, s.ExeDir, {});
        if (chosen.isEmpty())
            return;
        s.DatFileName = chosen;
        s.DatStream = OpenNamed(s.DatFileName);

        const int openFiles[] = {s.DatStream.fd()};
        chosen = RunFileDialog(*OD2, QFileInfo(s.DatFileName).absolutePath(), openFiles);
        if (chosen.isEmpty())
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
