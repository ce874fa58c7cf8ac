#pragma once
// What the window keeps for looking closely: the menu items of zoom,
// proportion, levels, the record line and full screen, and the dialogs.
#include "core/FrameView.h"
#include "core/Levels.h"

#include <cstdint>
#include <vector>

class QAction;
class QMenu;

struct LookClosely {
    QMenu *ZoomMenu = nullptr;
    QAction *ZoomFitItem = nullptr;
    QMenu *AspectMenu = nullptr;
    Aspect ChosenAspect = Aspect::Stretch;
};
