#pragma once

#include <QFrame>
#include <QMap>

class QToolButton;

namespace oc {

// The suite's toolbar: the four commands of a report window, each a button with an icon, a Spanish
// caption and a function key. The form reaches it only by name, through the meta-object system
// (properties LookupEnabled and StyleBar, the invokable ProcessKey and the signal ButtonClick), the
// way the suite's windows drive their late-bound toolbar control.
class PravikBar : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool LookupEnabled READ lookupEnabled WRITE setLookupEnabled NOTIFY lookupEnabledChanged)
    Q_PROPERTY(double StyleBar READ styleBar WRITE setStyleBar NOTIFY styleBarChanged)

public:
    // Windows virtual-key codes, the codes the suite's forms pass on.
    enum KeyCode : short { KeyEscape = 0x1B, KeyF3 = 0x72, KeyF5 = 0x74, KeyF6 = 0x75 };

    explicit PravikBar(QWidget* parent = nullptr);

    bool lookupEnabled() const { return m_lookupEnabled; }
    void setLookupEnabled(bool enabled);

    // 1 (the suite's default): flat buttons that show their frame under the mouse; 0: raised buttons.
    double styleBar() const { return m_styleBar; }
    void setStyleBar(double style);

    // F5 presses "PANTALLA", F6 "IMPRESORA", F3 "CONSULTAR" (while the lookup is offered) and Esc
    // "CERRAR"; every other key is ignored.
    Q_INVOKABLE void ProcessKey(short keyCode);

    // The button of a key text ("PANTALLA", ...), nullptr for any other text.
    QToolButton* button(const QString& key) const;

Q_SIGNALS:
    // A button was pressed: its key text.
    void ButtonClick(const QString& key);
    void lookupEnabledChanged(bool enabled);
    void styleBarChanged(double style);

private:
    void addButton(const QString& key, const QString& caption, const QString& toolTip);
    void press(const QString& key);

    QMap<QString, QToolButton*> m_buttons;
    bool m_lookupEnabled = true;
    double m_styleBar = 1;
};

} // namespace oc
