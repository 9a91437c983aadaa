#include "PravikBar.h"

#include "ToolbarIcons.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QToolButton>

#include <utility>

namespace oc {

PravikBar::PravikBar(QWidget* parent) : QFrame(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(1);
    addButton(QStringLiteral("PANTALLA"), QStringLiteral("Pantalla"),
              QStringLiteral("Ver el reporte en pantalla (F5)"));
    addButton(QStringLiteral("IMPRESORA"), QStringLiteral("Impresora"),
              QStringLiteral("Enviar el reporte a la impresora (F6)"));
    addButton(QStringLiteral("CONSULTAR"), QStringLiteral("Consultar"),
              QStringLiteral("Consultar el valor del campo actual (F3 o botón derecho)"));
    addButton(QStringLiteral("CERRAR"), QStringLiteral("Cerrar"), QStringLiteral("Cerrar la ventana (Esc)"));
    layout->addStretch(1);
    setStyleBar(1);

    // The keys act anywhere in the toolbar's window: on an option button or a check box as much as
    // in a text box. A control that wants one of them first (a range field hands its keys on through
    // ProcessKey) takes it by accepting the shortcut override, so a key never runs a command twice.
    const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_F5, "PANTALLA"},
                                                    {Qt::Key_F6, "IMPRESORA"},
                                                    {Qt::Key_F3, "CONSULTAR"},
                                                    {Qt::Key_Escape, "CERRAR"}};
    for (const auto& [key, name] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, command = QString::fromLatin1(name)] { press(command); });
    }
}

void PravikBar::addButton(const QString& key, const QString& caption, const QString& toolTip) {
    auto* b = new QToolButton(this);
    b->setObjectName(key);
    b->setText(caption);
    b->setToolTip(toolTip);
    b->setIcon(toolbarIcon(key));
    b->setIconSize(QSize(18, 18));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumWidth(62);
    // The buttons never take the focus: a command acts on the field the user was in.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [this, key] { Q_EMIT ButtonClick(key); });
    static_cast<QHBoxLayout*>(layout())->addWidget(b);
    m_buttons.insert(key, b);
}

void PravikBar::setLookupEnabled(bool enabled) {
    m_lookupEnabled = enabled;
    m_buttons.value(QStringLiteral("CONSULTAR"))->setEnabled(enabled);
    Q_EMIT lookupEnabledChanged(enabled);
}

void PravikBar::setStyleBar(double style) {
    m_styleBar = style;
    const bool flat = style != 0;
    for (QToolButton* b : std::as_const(m_buttons))
        b->setAutoRaise(flat);
    setFrameStyle(flat ? QFrame::NoFrame : (QFrame::Panel | QFrame::Raised));
    Q_EMIT styleBarChanged(style);
}

void PravikBar::ProcessKey(short keyCode) {
    switch (keyCode) {
    case KeyF5:
        press(QStringLiteral("PANTALLA"));
        break;
    case KeyF6:
        press(QStringLiteral("IMPRESORA"));
        break;
    case KeyF3:
        press(QStringLiteral("CONSULTAR"));
        break;
    case KeyEscape:
        press(QStringLiteral("CERRAR"));
        break;
    default:
        break;
    }
}

void PravikBar::press(const QString& key) {
    QToolButton* b = m_buttons.value(key);
    // A key does what a click does: nothing while its button is switched off.
    if (b && b->isEnabled())
        b->click();
}

QToolButton* PravikBar::button(const QString& key) const {
    return m_buttons.value(key);
}

} // namespace oc
