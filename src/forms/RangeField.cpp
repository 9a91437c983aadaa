/*
 * Sends a range field's focus, key and mouse input to the form's handlers before the line edit's
 * own processing, and applies whatever the handlers change. A key press first raises key down,
 * then key press only when it types one character. The key press result decides whether the line
 * edit gets the original event, a rebuilt one with the new character, or nothing.
 */
#include "RangeField.h"

#include "KeyCodes.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace oc {

RangeField::RangeField(QWidget* parent) : QLineEdit(parent) {
    // Without this, a right press would still open the line edit's own menu on release, even
    // though mousePressEvent consumes the press.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

bool RangeField::event(QEvent* event) {
    // Accepting ShortcutOverride makes Qt deliver the key to this field as a normal key press
    // instead of firing a window shortcut. Keys with Ctrl, Alt or Meta still reach the window's
    // shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void RangeField::focusInEvent(QFocusEvent* event) {
    // The base call runs first, so the field already holds focus when the handler runs.
    QLineEdit::focusInEvent(event);
    if (m_handlers.gotFocus)
        m_handlers.gotFocus();
}

void RangeField::keyPressEvent(QKeyEvent* event) {
    short keyCode = windowsKeyCode(*event);
    if (m_handlers.keyDown)
        m_handlers.keyDown(keyCode, windowsShiftState(event->modifiers()));

    // Only a key that types exactly one character raises the key press.
    const QString text = event->text();
    if (text.size() != 1 || !m_handlers.keyPress) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The original code is kept to tell whether the handler changed it. For example, a handler
    // that turns 'a' (97) into 'A' (65) makes the rebuilt event carry "A" with the same key and
    // modifiers.
    const short original = short(text.at(0).unicode());
    short charCode = original;
    m_handlers.keyPress(charCode);
    if (charCode == 0) {
        event->accept();
        return;
    }
    if (charCode == original) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(QChar(ushort(charCode))),
                      event->isAutoRepeat(), ushort(event->count()));
    QLineEdit::keyPressEvent(&changed);
    // The outcome of the rebuilt event is copied back, so propagation to the parent matches what
    // the line edit did.
    event->setAccepted(changed.isAccepted());
}

void RangeField::mousePressEvent(QMouseEvent* event) {
    int button = 0;
    switch (event->button()) {
    case Qt::LeftButton:
        button = 1;
        break;
    case Qt::RightButton:
        button = 2;
        break;
    case Qt::MiddleButton:
        button = 4;
        break;
    default:
        break;
    }
    // Positions in twips, as the suite's handlers receive them.
    if (m_handlers.mouseDown)
        m_handlers.mouseDown(button, windowsShiftState(event->modifiers()), event->position().x() * 15,
                             event->position().y() * 15);
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

} // namespace oc
