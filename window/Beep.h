#pragma once
// The system beep, routed through one place so tests can count it.
#include <functional>

void MessageBeep();

// Replaces what MessageBeep does (tests count beeps); an empty function restores the real beep.
void SetBeepHandler(std::function<void()> handler);
