#pragma once

#include <QList>
#include <QString>

class QObject;

namespace oc {

// Key handling for the suite's text fields, and access to control arrays by bound field name.
// A member of a control array is any QObject carrying the dynamic properties "Index" (its index in
// the array) and "DataField" (the field name it is bound to), so code that needs no window can be
// tested with plain QObjects.
class ControlTools {
public:
    virtual ~ControlTools() = default;
    // May change the key code in place.
    virtual void HandleKeyDown(short& keyCode) = 0;
    // May change the character code in place; what is left is what the field receives (0: nothing).
    virtual void HandleKeyPress(QObject* textBox, short& charCode) = 0;
    // The index of the member bound to the field name (any letter case). Throws 5 when none is.
    virtual int IndexOfField(const QString& fieldName, const QList<QObject*>& controlArray) = 0;
};

class ControlToolsImpl : public ControlTools {
public:
    void HandleKeyDown(short& keyCode) override;
    void HandleKeyPress(QObject* textBox, short& charCode) override;
    int IndexOfField(const QString& fieldName, const QList<QObject*>& controlArray) override;
};

} // namespace oc
