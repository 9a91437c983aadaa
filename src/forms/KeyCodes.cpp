/*
 * Turns Qt key events and modifier flags into Windows virtual-key numbers and shift-state bits.
 * Digits, letters and function keys are mapped by range arithmetic and the rest through a switch.
 * The keypad modifier separates keypad keys from their main-keyboard twins.
 */
#include "KeyCodes.h"

#include <QKeyEvent>

namespace oc {

short windowsKeyCode(const QKeyEvent& event) {
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    // Qt's digit codes equal the main-row Windows codes. Keypad digits are moved to 0x60 and up,
    // so keypad 7 gives 0x67.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return short(keypad ? 0x60 + (key - Qt::Key_0) : key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return short(key);
    // The function keys are counted from 0x70, so F5 gives 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return short(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 0x09;
    case Qt::Key_Clear:
        return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_CapsLock:
        return 0x14;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Asterisk:
        // An asterisk off the keypad has no code of its own here and gives 0.
        return keypad ? 0x6A : 0;
    case Qt::Key_Plus:
        return keypad ? 0x6B : 0xBB;
    case Qt::Key_Minus:
        return keypad ? 0x6D : 0xBD;
    case Qt::Key_Period:
        return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash:
        return keypad ? 0x6F : 0xBF;
    case Qt::Key_Comma:
        return 0xBC;
    default:
        return 0;
    }
}

// Shift and Ctrl together give 1 + 2 = 3. Any other modifier adds nothing.
int windowsShiftState(int qtModifiers) {
    int state = 0;
    if (qtModifiers & Qt::ShiftModifier)
        state |= 1;
    if (qtModifiers & Qt::ControlModifier)
        state |= 2;
    if (qtModifiers & Qt::AltModifier)
        state |= 4;
    return state;
}

} // namespace oc
