#pragma once

#include <QLineEdit>

#include <functional>

namespace oc {

// A range field of the report form: a text box whose focus, keys and mouse buttons go to the
// form's handlers first, the way the suite's text boxes raise their events.
//  - key down: every key, as a Windows key code that the handler may change;
//  - key press: every key that types one character, as its code: the handler may change it (the
//    field then receives the new character) or set it to 0 (the field receives nothing);
//  - mouse down: every button (1 left, 2 right, 4 middle). The right button never opens the text
//    box's own context menu: it belongs to the lookup.
// A plain key (without Ctrl, Alt or Meta) reaches the handlers even where the window has a shortcut
// for it: the handler may change it before it is handed on (F2 made into F5), and a key handed on
// must not run the window's command a second time.
class RangeField : public QLineEdit {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> gotFocus;
        std::function<void(short& keyCode, int shift)> keyDown;
        std::function<void(short& charCode)> keyPress;
        std::function<void(int button, int shift, double x, double y)> mouseDown;
    };

    explicit RangeField(QWidget* parent = nullptr);
    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Handlers m_handlers;
};

} // namespace oc
