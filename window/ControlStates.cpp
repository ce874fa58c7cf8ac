// Which controls and menu items are enabled in each state of the window.
#include "window/Unit1.h"
#include "window/widgets/PictureWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QProgressBar>

void TViewer_Form::EnterState(ControlState state)
{
    const auto setButtons = [this](bool enabled) {
        for (QAbstractButton *button : {LRewBut, L1But, LRevBut, StopBut, RRevBut, R1But, RRewBut})
            button->setEnabled(enabled);
    };
    // Going to a time and the marks follow the bar: an archive open and not playing.
    const auto setBar = [this](bool enabled) {
        PB1->setEnabled(enabled);
        GoToTimeItem->setEnabled(enabled);
        SetActivityItems(enabled);
        for (QAction *item :
             {AddMarkItem, MarkStartItem, MarkEndItem, OpenMarksItem, SaveMarksItem, ReportItem})
            item->setEnabled(enabled);
    };
    switch (state) {
    case ControlState::Start:
        setButtons(false);
        setBar(false);
        JPEGSaveMenu->setEnabled(false);
        RangeExportMenu->setEnabled(false);
        // Needs no archive: out of reach only while playing, with the whole menu.
        VerifyExportMenu->setEnabled(true);
        N1->menuAction()->setEnabled(true);
        break;
    case ControlState::ArchiveOpen:
        setButtons(true);
        setBar(true);
        JPEGSaveMenu->setEnabled(true);
        RangeExportMenu->setEnabled(true);
        break;
    case ControlState::NoArchive:
        setButtons(false);
        setBar(false);
        PB1->setValue(0);
        JPEGSaveMenu->setEnabled(false);
        RangeExportMenu->setEnabled(false);
        Image1->Clear();
        PictureFromHeldFrame_ = false;
        GridClear();
        break;
    case ControlState::Playing:
        setButtons(false);
        StopBut->setEnabled(true);
        setBar(false);
        N1->menuAction()->setEnabled(false);
        break;
    case ControlState::Stopped:
        setButtons(true);
        setBar(true);
        N1->menuAction()->setEnabled(true);
        break;
    }
}
