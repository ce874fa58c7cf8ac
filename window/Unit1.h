#pragma once
// The viewer's one window. Member definitions are split by concern, each file
// calling only into those listed after it: Unit1.cpp (construction, start-up),
// CreateControls.cpp (controls, the menu bar, dialogs), KeysAndDrops.cpp (events
// the window filters, keys, drops), Timeline.cpp (the time strip's menu item and
// clicks), ArchiveSelection.cpp, GoMenu.cpp, RangeExport.cpp, VerifyExport.cpp,
// FrameExport.cpp, Navigation.cpp, InputFilter.cpp, FrameDisplay.cpp, ControlStates.cpp,
// TimelineUpdates.cpp (what the strip is told), InputGridView.cpp (the grid of inputs),
// MarksMenu.cpp (the menu "Отметки", the marks list and case files), ReportMenu.cpp,
// LookClosely.cpp (zoom, proportions, levels, the record line, full screen, help).
// The strip and the grid are never called by the display or the navigation:
// the form announces what happened (its signals), and Notices.cpp connects them.
// Playback (its timers and pace) and dialogs/ErrorBox stand apart from the form.
#include "core/TimeText.h"
#include "window/ArchiveState.h"
#include "window/Playback.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

enum class Aspect;
struct Levels;
struct ActivitySession;
class DecodePool;
struct DecodeResult;
class GoToTimeDialog;
class InputGrid;
class InputTile;
struct LookClosely;
struct GridFeed;
namespace marks {
class MarkList;
}
class MarksPanel;
struct MarksSession;
struct ProducedItem;
class QAbstractButton;
class QCloseEvent;
class QCheckBox;
class QFileDialog;
class QFrame;
class QInputMethodEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QProgressBar;
class PictureWidget;
class TimeLine;

class TViewer_Form : public QMainWindow {
    Q_OBJECT

public:
    // How the current record was reached: the input grid follows steps tile by tile, jumps wholesale.
    enum class RecordMove { Forward, Backward, Jump };

    explicit TViewer_Form(QWidget *parent = nullptr);
    ~TViewer_Form() override;

    // Read access for tests and benchmarks.
    const ArchiveState &State() const { return State_; }
    const QImage &ShownPicture() const;
    const marks::MarkList &Marks() const;
    // The clock the recorded pace is scheduled by, in milliseconds (a steady
    // clock unless replaced, e.g. by a test stepping it by hand).
    void SetPaceClock(std::function<double()> clock);

    // Opens the pair as the menu command does once its dialogs have answered.
    // With no index file given, the one beside the data file is used, or the
    // user picks one in the index dialog.
    void OpenArchiveFiles(const QString &dataFile, const QString &indexFile);
    // Opens a folder, or several data files, as one recording (RecordingSelection.cpp):
    // each data file with the index beside it, the pairs in the order of their
    // first good stamps. One pair found opens as that pair alone; the files left
    // out are named in one box afterwards.
    void OpenRecording(const QStringList &names);

    // The decoder pool of the grid's tiles (made at first use); its size can
    // be chosen before that, 0 for one thread per core.
    DecodePool *Decoders();
    void SetDecoderThreads(int threads) { DecoderThreads_ = threads; }
    // The record grid tile `input` has drawn (-1: none), for benchmarks.
    std::int64_t GridDrawnRecord(int input) const;

signals:
    // What happened, announced once for whatever follows the current record.
    // CurrentRecord holds record index, read and not yet shown.
    void RecordReached(std::int64_t index, TViewer_Form::RecordMove move);
    // The current record's frame was drawn (Image1, or its tile), or failed to be.
    void FrameShown(std::int64_t index);
    void FrameFailed(std::int64_t index);
    // A selection closed the files (and maybe opened others); a record reached
    // found the index longer than before.
    void ArchiveClosed();
    void ArchiveOpened();
    void ArchiveGrown();
    // The filter's box or its input number changed (after the change rule).
    void FilterChanged();

public slots:
    // Menu commands.
    void DatFileSelectClick();
    void FolderSelectClick(); // RecordingSelection.cpp
    void JPEGSaveMenuClick();
    void GoToTimeItemClick();
    void RangeExportMenuClick();  // RangeExport.cpp
    void VerifyExportMenuClick(); // VerifyExport.cpp
    // The menu "Отметки" (MarksMenu.cpp, ReportMenu.cpp).
    void AddMarkItemClick();
    void MarkStartItemClick();
    void MarkEndItemClick();
    void OpenMarksItemClick();
    void SaveMarksItemClick();
    void ReportItemClick();
    // Navigation and playback.
    void LRewButClick();
    void L1ButClick();
    void LRevButClick();
    void StopButClick();
    void RRevButClick();
    void R1ButClick();
    void RRewButClick();
    void RevTimerTimer();
    void RewTimerTimer();
    // Input filter change rule, on every change of InputEd's text.
    void InputEdChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class ControlState { Start, ArchiveOpen, NoArchive, Playing, Stopped };
    enum class OnError { Report, Drop };

    void CreateControls();
    void CreateMenu();
    void CreateDialogs();
    void FormCreate();
    // The one place that decides which controls and menu items are enabled.
    void EnterState(ControlState state);
    void SetUpKeysAndDrops();
    // Connects the strip and the grid to the form's signals (Notices.cpp).
    void SetUpNotices();
    // The filter lets record's frame be shown (InputFilter.cpp).
    bool FilterPasses(const archive::IndexRecord &record) const;

    // The time strip (Timeline.cpp): shown by TimelineItem, told of the
    // archive, of every record gone to and of frames that failed to show.
    void SetUpTimeline();
    void TimelineClicked(std::int64_t key);
    void TimelineFilterChanged();
    void TimelineArchiveChanged();
    void TimelineFollow();
    void TimelineFrameFailed(std::int64_t index);

    // Archive selection's steps 1, 3, 5 to 10; the two choosers stand for the
    // dialogs and return false where the user cancels.
    void OpenArchiveBy(const std::function<bool(QString &)> &chooseData,
                       const std::function<bool(QString &)> &chooseIndex);
    bool ChooseIndexFile(QString &chosen);
    // Record 0 of the archive just opened, shown, and the archive-open state
    // entered even when its frame fails (after its error box).
    void ShowFirstRecord();
    // Closes every file of the archive, the pairs of a recording included, and says so (ArchiveClosed).
    void CloseArchiveFiles();

    // Going to a time: the key the dialog starts with, and the jump itself.
    std::int64_t PrefillKey() const;
    void GoToTime(std::int64_t key);

    // The stamps the recorded pace times the pending tick in direction by.
    std::optional<Playback::StepStamps> PendingTickStamps(int direction) const;
    // A playback tick in direction: RevTimerTimer or RewTimerTimer.
    void PlaybackStep(int direction);
    // Paints what the window has pending at once, not when the event loop comes to it.
    void PaintNow();

    bool IsPlaying() const;
    // Events of the window's own children for the keys, the wheel and the
    // go-to-time item; a value means the event is handled with that result.
    std::optional<bool> FilterKeysAndWheel(QObject *watched, QEvent *event);

    // Shows CurrentRecord (progress bar, labels, filter, frame). Throws.
    void ShowCurrentImage();
    // Label1 and PB1 for a record of a recording of several pairs.
    void ShowPlaceInRecording();
    // Gives JpegImage the frame read into FrameBuffer and draws it on Image1.
    // Throws as decoding does; Image1 then still shows what it showed.
    void LoadAndDrawFrame();
    // Reads record CurrentIndex (unguarded), then shows it reporting or dropping errors.
    void GoToRecord(std::int64_t index, OnError policy, RecordMove move = RecordMove::Jump);
    void PB1MouseDown(QMouseEvent *event);
    // Returns true when the key is discarded.
    bool InputEdKeyPress(QKeyEvent *event);
    // Text committed by an input method, filtered as if typed. Returns true when handled here.
    bool InputEdInputMethod(QInputMethodEvent *event);

    // The input grid (InputGridView.cpp). In "Один кадр" none of it draws anything.
    void SetGridTiles(int tiles); // 0: "Один кадр"
    bool GridShown() const;
    QWidget *PictureArea() const; // Image1, or the grid in its place
    // After CurrentRecord is read, before it is shown: the tiles of other inputs
    // follow, and with the filter passing the record by, its own tile too.
    void GridFollowRecord(RecordMove move);
    // The current frame, decoded by ShowCurrentImage into the grid's spare picture, into its tile;
    // or its tile failed.
    void GridCurrentShown(std::int64_t index);
    void GridCurrentFailed(std::int64_t index);
    void GridDrawPassedBy();
    void GridFillTile(int input, std::int64_t index);
    // Image1 gets the frame the single view would show now; before leaving the grid or the archive.
    void GridSettleImage1();
    void GridClear();
    void TileDoubleClick(int input);
    // Once a resize settled: tiles grown past their picture's reduction decode it again.
    void GridSharpenTiles();
    // A tile's frame back from the pool: drawn unless a newer one is on screen.
    void GridTileDecoded(const DecodeResult &result);
    // Calls off the tile's frames still on their way; a later answer is dropped.
    void GridCancelTile(int input);
    // The activity search (ActivitySearch.cpp): its four items at the end of
    // Вид, the dialog, the search on the decoder pool, the bands on the strip.
    void CreateActivityMenu();
    void SetActivityItems(bool archiveOpenAndStopped); // from EnterState
    bool ActivityRunning() const;
    void ActivitySearchItemClick();
    void ActivityCancelItemClick();
    void NextHitItemClick();
    void PrevHitItemClick();
    void ActivityStart();
    void ActivityStop();
    void ActivityShowBands();
    void ActivityToMarks();
    void ActivityShowProgress(std::int64_t done, std::int64_t total);
    void ActivityArchiveClosed();
    // A current frame that failed on the pool (its header had passed).
    void GridPoolFrameFailed(std::int64_t index, const archive::IndexRecord &record);

    // Looking closely (LookClosely.cpp): zoom, proportions, levels, the record line,
    // full screen and help. The zoom items act on Image1, or in the grid on the current tile.
    void CreateLookMenus();
    InputTile *CurrentTile() const;
    void ZoomFitClick();
    void Zoom1Click();
    void ZoomInClick();
    void ZoomOutClick();
    void ChooseAspect(Aspect aspect);
    void ChooseLevels(const Levels &levels);
    void ApplyGridLook();  // the grid's tiles take the chosen proportion and levels
    void CreateHelpMenu(); // last in the menu bar
    // After a frame reached Image1 (record index): the record line follows.
    void NoteShownRecord(std::int64_t index);
    void UpdateRecordLine();
    // A tile's caption after its input: the time, or with the record line on its milliseconds and record.
    QString TileTimeText(const archive::IndexRecord &record, std::int64_t index);
    void RecaptionTiles();
    void SetFullScreen(bool on);
    void FullScreenStateChanged(); // the item follows the window left full screen by other means
    std::unique_ptr<LookClosely> Look_;
    // Marks (MarksMenu.cpp): the menu, the panel beside the picture, the strip's layer.
    void CreateMarksMenu();
    void SetUpMarks();
    void MarksChanged(int currentRow = -1);
    void GoToMark(int row);
    void RemoveMark(int row);
    // Asks "Сохранить отметки?" when marks changed since saved; false when the user cancels.
    bool AskToSaveMarks();
    bool SaveMarks(); // false when not saved
    bool IsMarksShortcut(QKeyCombination typed) const;
    // An export or a check made in this run, for the report (ReportMenu.cpp).
    void NoteProduced(const ProducedItem &item);

    ArchiveState State_;
    RegionalFormats Formats_;
    QImage DecodeTarget_;           // decoded into, then swapped with the shown picture on success
    std::int64_t KnownRecords_ = 0; // the record count last seen, to tell growth
    static constexpr qint64 kFolderMeasureMs = 500;
    QElapsedTimer FolderMeasured_; // since a recording's pairs were last measured
    // Image1 shows JpegImage's frame as decoded, so the next frame may be decoded
    // over it: a failure is undone by decoding the old bytes again (Redecoder_).
    bool PictureFromHeldFrame_ = false;
    std::unique_ptr<JpegImage> Redecoder_;
    bool Placed_ = false;    // outer size and centring done at the first show, once the frame is known
    int WheelRemainder_ = 0; // angle delta not yet worth a whole notch

    // Controls, owned by their Qt parents.
    QFrame *Image_Panel = nullptr;
    PictureWidget *Image1 = nullptr;
    QFrame *ControlPanel = nullptr;
    QAbstractButton *LRewBut = nullptr;
    QAbstractButton *L1But = nullptr;
    QAbstractButton *LRevBut = nullptr;
    QAbstractButton *StopBut = nullptr;
    QAbstractButton *RRevBut = nullptr;
    QAbstractButton *R1But = nullptr;
    QAbstractButton *RRewBut = nullptr;
    QProgressBar *PB1 = nullptr;
    QCheckBox *FiltrCB = nullptr;
    QLineEdit *InputEd = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QMenu *N1 = nullptr;
    QAction *DatFileSelect = nullptr;
    QAction *FolderSelect = nullptr;
    QFileDialog *FolderDialog_ = nullptr; // made at the first use of FolderSelect
    QAction *JPEGSaveMenu = nullptr;
    QMenu *GoMenu = nullptr;
    QAction *GoToTimeItem = nullptr;
    QMenu *SpeedMenu = nullptr;
    QMenu *ViewMenu = nullptr;
    QAction *TimelineItem = nullptr;
    TimeLine *Timeline_ = nullptr;
    QMenu *GridMenu = nullptr;
    InputGrid *InputGrid_ = nullptr; // made at the first grid chosen
    std::unique_ptr<GridFeed> Grid_;
    DecodePool *Decoders_ = nullptr;
    std::unique_ptr<ActivitySession> Activity_;
    QAction *ActivitySearchItem = nullptr;
    QAction *ActivityCancelItem = nullptr;
    QAction *NextHitItem = nullptr;
    QAction *PrevHitItem = nullptr;
    int DecoderThreads_ = 0;
    // While a step or tick shows its record: its errors are dropped, so the
    // grid may decode the current frame on the pool.
    bool DropsErrors_ = false;
    GoToTimeDialog *GoToTimeDialog_ = nullptr;
    QAction *RangeExportMenu = nullptr;
    QAction *VerifyExportMenu = nullptr;
    QFileDialog *OD1 = nullptr;
    QFileDialog *OD2 = nullptr;
    QFileDialog *SPD1 = nullptr;
    Playback *Playback_ = nullptr; // drives RevTimer and RewTimer
    QMenu *MarksMenu = nullptr;
    QAction *AddMarkItem = nullptr;
    QAction *MarkStartItem = nullptr;
    QAction *MarkEndItem = nullptr;
    QAction *MarksListItem = nullptr;
    QAction *OpenMarksItem = nullptr;
    QAction *SaveMarksItem = nullptr;
    QAction *ReportItem = nullptr;
    MarksPanel *MarksPanel_ = nullptr;
    std::unique_ptr<MarksSession> Marks_;
};
