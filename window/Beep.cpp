#include "window/Beep.h"

#include <QApplication>

#include <utility>

namespace {

std::function<void()> &BeepHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void MessageBeep()
{
    if (BeepHandler())
        BeepHandler()();
    else
        QApplication::beep();
}

void SetBeepHandler(std::function<void()> handler)
{
    BeepHandler() = std::move(handler);
}
