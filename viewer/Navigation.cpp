// Placeholder bodies so the window links while navigation is being written.
#include "Unit1.h"

void TViewer_Form::LRewButClick() {}
void TViewer_Form::L1ButClick() {}
void TViewer_Form::LRevButClick() {}
void TViewer_Form::StopButClick() {}
void TViewer_Form::RRevButClick() {}
void TViewer_Form::R1ButClick() {}
void TViewer_Form::RRewButClick() {}
void TViewer_Form::RevTimerTimer() {}
void TViewer_Form::RewTimerTimer() {}
void TViewer_Form::GoToRecord(std::int64_t, OnError) {}
void TViewer_Form::PB1MouseDown(QMouseEvent *) {}
