// "Открыть папку записи…" and the other ways to open several pairs at once
// (the command line, a drop): one recording of pairs that follow one another.
#include "archive/ArchiveError.h"
#include "archive/PairArchive.h"
#include "core/RecordingPairs.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/FileDialogs.h"
#include "window/widgets/AutoSizeLabel.h"
#include "window/widgets/PictureWidget.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// One pair held open while the rest are still being tried. The files sit behind unique_ptr, so the
// raw pointers later put into PairOfFiles stay valid when ownership moves on to MoreStreams.
struct OpenedPair {
    std::unique_ptr<archive::ArchiveFile> data;
    std::unique_ptr<archive::ArchiveFile> index;
    QString dataFile;
    QString indexFile;
};

// An ArchiveError from here is caught per pair in OpenRecording, so one bad file costs only its
// own pair.
std::unique_ptr<archive::ArchiveFile> OpenNamedFile(const QString &name)
{
    return std::make_unique<archive::ArchiveFile>(
        archive::OpenArchiveFile(QFile::encodeName(name).toStdString()));
}

// An empty list stands for "no DAT file found": OpenRecording passes one only when there was no
// pair at all.
void ShowLeftOut(QWidget *parent, const std::vector<LeftOutFile> &leftOut)
{
    const QString text =
        leftOut.empty() ? QStringLiteral("Здесь нет файлов записи (DAT).") : LeftOutText(leftOut);
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("RecordingLeftOutBox"));
    box.exec();
}

} // namespace

void TViewer_Form::FolderSelectClick()
{
    Reported(this, [this] {
        if (FolderDialog_ == nullptr) {
            FolderDialog_ = new QFileDialog(this);
            FolderDialog_->setObjectName(QStringLiteral("FolderDialog"));
            SetUpFolderDialog(*FolderDialog_);
            FolderDialog_->setWindowTitle(QStringLiteral("Открыть папку записи"));
        }
        // The descriptors of the recording still open go to the dialog helper, since that
        // recording is closed only later, in OpenRecording.
        const std::vector<int> openFiles = State_.Archive().Descriptors();
        const QString folder = RunFileDialog(*FolderDialog_, State_.ExeDir, openFiles);
        if (!folder.isEmpty())
            OpenRecording({folder});
    });
}

// A single pair goes through OpenArchiveFiles. Otherwise the old recording is closed first, then
// the pairs that open are put in order and shown as one. With no pair found the old recording is
// closed all the same and the window ends in NoArchive.
void TViewer_Form::OpenRecording(const QStringList &names)
{
    RecordingFiles found = PairsOfFiles(names);
    std::vector<LeftOutFile> leftOut = std::move(found.leftOut);
    if (found.pairs.size() == 1) {
        // Exactly as opening that pair.
        OpenArchiveFiles(found.pairs.front().dataFile, found.pairs.front().indexFile);
        if (!leftOut.empty())
            ShowLeftOut(this, leftOut);
        return;
    }
    // Marks belong to the recording they were made on: asked about before it closes.
    if (!AskToSaveMarks())
        return;

    // Cleared only once there is a record to show, so every early return in the lambda leads to
    // NoArchive.
    bool noArchive = true;
    Reported(this, [&] {
        ArchiveState &s = State_;
        GridSettleImage1(); // while the files it needs are still open
        s.DatFileName.clear();
        s.IndFileName.clear();
        s.CurrentIndex = 0;
        CloseArchiveFiles();

        // Every pair is opened as one pair would be; one that cannot be is left out and named.
        std::vector<OpenedPair> opened;
        // The same index means the same pair in opened, firstStamps and dataNames;
        // RecordingOrder's result indexes them too.
        std::vector<std::optional<std::int64_t>> firstStamps;
        QStringList dataNames;
        for (const RecordingPair &pair : found.pairs) {
            try {
                OpenedPair files{OpenNamedFile(pair.dataFile), OpenNamedFile(pair.indexFile), pair.dataFile,
                                 pair.indexFile};
                // Whatever can throw for a bad pair runs before the first push_back, so a pair
                // left out adds to none of the three lists.
                firstStamps.push_back(FirstGoodStamp(archive::PairArchive(*files.data, *files.index)));
                dataNames << pair.dataFile;
                opened.push_back(std::move(files));
            } catch (const archive::ArchiveError &e) {
                leftOut.push_back({pair.dataFile, QString::fromLocal8Bit(e.what())});
            }
        }
        if (opened.empty())
            return;
        // Positions in opened, in playing order: {2, 0, 1} puts opened[2] into DatStream and
        // IndStream, followed by opened[0] and opened[1].
        const std::vector<std::size_t> order = RecordingOrder(firstStamps, dataNames);
        OpenedPair &first = opened[order.front()];
        s.DatFileName = first.dataFile;
        s.IndFileName = first.indexFile;
        s.DatStream = std::move(*first.data);
        s.IndStream = std::move(*first.index);
        // Counts the pairs that opened, not those found: if two of three fail, the one left is
        // used as a plain pair, without a FolderArchive.
        if (opened.size() > 1) {
            std::vector<archive::PairOfFiles> pairs{{&s.DatStream, &s.IndStream}};
            for (std::size_t k = 1; k < order.size(); ++k) {
                OpenedPair &pair = opened[order[k]];
                // The pointers are taken before the moves below, which leave pair.data and
                // pair.index null.
                pairs.push_back({pair.data.get(), pair.index.get()});
                s.MoreStreams.push_back(std::move(pair.data));
                s.MoreStreams.push_back(std::move(pair.index));
            }
            s.Folder = std::make_unique<archive::FolderArchive>(std::move(pairs));
            for (const std::size_t k : order)
                s.PairFirstStamps.push_back(firstStamps[k]);
        }
        SetAutoSizedText(*Label1, QString());
        SetAutoSizedText(*Label2, QString());
        if (s.Archive().Count() == 0)
            return;
        // Set before the record is shown, so a failure in ShowFirstRecord does not count as having
        // no archive.
        noArchive = false;
        ShowFirstRecord();
    });
    if (noArchive)
        EnterState(ControlState::NoArchive);
    // Asks about the open index, not noArchive: an archive with no records is announced too,
    // although the controls went to NoArchive.
    if (State_.IndStream.isOpen())
        emit ArchiveOpened();
    if (!leftOut.empty() || found.pairs.empty())
        ShowLeftOut(this, leftOut); // a folder with no pair at all says so too
}
