#pragma once
// What the window keeps for looking closely: the menu items of zoom,
// proportion, levels, the record line and full screen, and the dialogs.
#include "core/FrameView.h"
#include "core/Levels.h"

#include <cstdint>
#include <vector>

class AboutDialog;
class KeysDialog;
class LevelsDialog;
class QAction;
class QMenu;
class QShortcut;

struct LookClosely {
    QMenu *ZoomMenu = nullptr;
    QAction *ZoomFitItem = nullptr;
    QMenu *AspectMenu = nullptr;
    Aspect ChosenAspect = Aspect::Stretch;

    QAction *LevelsItem = nullptr;
    LevelsDialog *LevelsDialog_ = nullptr;
    Levels ChosenLevels;

    QAction *RecordInfoItem = nullptr;
    std::int64_t ShownIndex = -1;            // the record whose frame Image1 shows
    std::vector<std::int64_t> TileCaptioned; // per tile: the record its caption names, -1 for none

    QAction *FullScreenItem = nullptr;
    QShortcut *LeaveFullScreen = nullptr; // Esc, while full screen
    bool WasMaximized = false;

    QMenu *HelpMenu = nullptr;
    KeysDialog *KeysDialog_ = nullptr;
    AboutDialog *AboutDialog_ = nullptr;
};
