#pragma once
// The viewer's one window. Member definitions are split by concern:
// Unit1.cpp (construction, control states), CreateControls.cpp, ArchiveSelection.cpp,
// FrameDisplay.cpp, Navigation.cpp, InputFilter.cpp, FrameExport.cpp.
#include "ArchiveState.h"
#include "TimeText.h"

#include <QImage>
#include <QMainWindow>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QProgressBar;
class QTimer;
class PictureWidget;

class TViewer_Form : public QMainWindow {
    Q_OBJECT

public:
    explicit TViewer_Form(QWidget *parent = nullptr);
    ~TViewer_Form() override;

    // Read access for tests and benchmarks.
    const ArchiveState &State() const { return State_; }
    const QImage &ShownPicture() const;

public slots:
    // Menu commands.
    void DatFileSelectClick();
    void JPEGSaveMenuClick();
    void RangeExportMenuClick(); // RangeExport.cpp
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

private:
    enum class ControlState { Start, ArchiveOpen, NoArchive, Playing, Stopped };
    enum class OnError { Report, Drop };

    void CreateControls();
    void CreateMenu();
    void CreateDialogs();
    void FormCreate();
    void EnterState(ControlState state);

    // Shows CurrentRecord (progress bar, labels, filter, frame). Throws.
    void ShowCurrentImage();
    // Reads record CurrentIndex (unguarded), then shows it reporting or dropping errors.
    void GoToRecord(std::int64_t index, OnError policy);
    void PB1MouseDown(QMouseEvent *event);
    // Returns true when the key is discarded.
    bool InputEdKeyPress(QKeyEvent *event);

    // Runs a handler body; any exception ends in the error box.
    void Reported(const std::function<void()> &body);

    ArchiveState State_;
    RegionalFormats Formats_;
    QImage DecodeTarget_; // decoded into, then swapped with the shown picture on success
    // The full name last chosen in each open dialog, offered in its name box next time.
    QString OD1FileName_;
    QString OD2FileName_;
    bool Placed_ = false; // outer size and centring done at the first show, once the frame is known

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
    QAction *JPEGSaveMenu = nullptr;
    QAction *RangeExportMenu = nullptr;
    QFileDialog *OD1 = nullptr;
    QFileDialog *OD2 = nullptr;
    QFileDialog *SPD1 = nullptr;
    QTimer *RevTimer = nullptr;
    QTimer *RewTimer = nullptr;
};
