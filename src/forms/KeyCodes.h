#pragma once

class QKeyEvent;

namespace oc {

// The Windows virtual-key code of a key event: the codes the suite's key handling and toolbar
// understand (Enter 13, Esc 27, F1 112, letters and digits as their capitals). 0 for a key that
// has none.
short windowsKeyCode(const QKeyEvent& event);

// The suite's shift state of a key or mouse event: 1 Shift, 2 Ctrl, 4 Alt, added up.
int windowsShiftState(int qtModifiers);

} // namespace oc
