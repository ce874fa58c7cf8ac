// The menu command "Выбор DAT и IND файлов": choose, open and show an archive;
// and the same steps for files named on the command line or dropped on the window.
#include "core/IndexSibling.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/FileDialogs.h"
#include "window/widgets/AutoSizeLabel.h"
#include "window/widgets/PictureWidget.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <cstdint>
#include <span>

namespace {

archive::ArchiveFile OpenNamed(const QString &name)
{
    return archive::OpenArchiveFile(QFile::encodeName(name).toStdString());
}

} // namespace

void TViewer_Form::DatFileSelectClick()
{
    OpenArchiveBy(
        [this](QString &chosen) {
            chosen = RunFileDialog(*OD1, State_.ExeDir, {});
            return !chosen.isEmpty();
        },
        [this](QString &chosen) { return ChooseIndexFile(chosen); });
}

void TViewer_Form::OpenArchiveFiles(const QString &dataFile, const QString &indexFile)
{
    OpenArchiveBy(
        [&](QString &chosen) {
            chosen = dataFile;
            OfferNameNextTime(*OD1, dataFile); // as if chosen in the dialog
            return true;
        },
        [&](QString &chosen) {
            const QString sibling = indexFile.isEmpty() ? FindIndexSibling(dataFile) : indexFile;
            if (sibling.isEmpty())
                return ChooseIndexFile(chosen); // none beside it, or several: the user picks
            chosen = sibling;
            OfferNameNextTime(*OD2, sibling);
            return true;
        });
}

bool TViewer_Form::ChooseIndexFile(QString &chosen)
{
    // The data file is open while the dialog runs: it must not be deleted or renamed from it.
    const int openFiles[] = {State_.DatStream.fd()};
    chosen = RunFileDialog(*OD2, QFileInfo(State_.DatFileName).absolutePath(), openFiles);
    return !chosen.isEmpty();
}

void TViewer_Form::CloseArchiveFiles()
{
    ArchiveState &s = State_;
    // The recording's reader and its files go only after everything that
    // follows the archive has let go of them at ArchiveClosed.
    const std::unique_ptr<archive::FolderArchive> retired = std::move(s.Folder);
    const std::vector<std::unique_ptr<archive::ArchiveFile>> retiredFiles = std::move(s.MoreStreams);
    s.MoreStreams.clear();
    s.PairFirstStamps.clear();
    s.DatStream.close();
    s.IndStream.close();
    KnownRecords_ = 0;
    emit ArchiveClosed();
}

void TViewer_Form::ShowFirstRecord()
{
    ArchiveState &s = State_;
    s.Archive().Record(s.CurrentIndex, s.CurrentRecord);
    KnownRecords_ = s.Archive().Count();
    emit RecordReached(s.CurrentIndex, RecordMove::Jump);
    // Record 0 is decoded beside the earlier archive's picture, never over it:
    // if its frame fails, the picture on screen is still that other recording's.
    PictureFromHeldFrame_ = false;
    const qint64 earlierPicture = Image1->Picture().cacheKey();
    const std::span<const std::uint8_t> earlierBytes = s.JpegImage->Bytes();
    // A damaged first frame is reported as ever, yet the archive opens: the
    // records after it are evidence too. The picture then shows nothing,
    // since a frame of another recording beside this one's offset would mislead.
    Reported(this, [&] {
        try {
            ShowCurrentImage();
        } catch (...) {
            if (Image1->Picture().cacheKey() == earlierPicture)
                Image1->Clear();
            // A frame that failed before it was read leaves the earlier
            // recording's bytes held; saving them now would pass them off as
            // this archive's, so nothing is held, as before any frame.
            const std::span<const std::uint8_t> held = s.JpegImage->Bytes();
            if (held.data() == earlierBytes.data() && held.size() == earlierBytes.size())
                s.JpegImage->Load(nullptr, 0);
            throw;
        }
    });
    EnterState(ControlState::ArchiveOpen);
    // The keys work at once; a click in the input field takes the focus back.
    PictureArea()->setFocus(Qt::OtherFocusReason);
}

void TViewer_Form::OpenArchiveBy(const std::function<bool(QString &)> &chooseData,
                                 const std::function<bool(QString &)> &chooseIndex)
{
    // Marks belong to the recording they were made on: asked about before it closes.
    if (!AskToSaveMarks())
        return;
    // Every way out but a record reached leaves the window without an archive.
    bool noArchive = true;
    Reported(this, [&] {
        ArchiveState &s = State_;
        GridSettleImage1(); // while the files it needs are still open
        s.DatFileName.clear();
        s.IndFileName.clear();
        s.CurrentIndex = 0;
        CloseArchiveFiles();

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
        if (s.Archive().Count() == 0)
            return;
        noArchive = false;
        ShowFirstRecord();
    });
    if (noArchive)
        EnterState(ControlState::NoArchive);
    if (State_.IndStream.isOpen())
        emit ArchiveOpened(); // even with no whole record yet: it may grow
}
