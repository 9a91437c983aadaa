#pragma once

#include <QString>

class QObject;

namespace oc {

// Identity of the workstation the program runs on, and the suite's look for its windows.
class Workstation {
public:
    virtual ~Workstation() = default;
    virtual QString PrimaryName() = 0;   // the host name
    virtual QString SecondaryName() = 0; // the login name
    // Applies the suite's look to a form. The widget layer paints it with the configured colours.
    virtual void StyleForm(QObject* form) = 0;
};

// Host and login names from the operating system; StyleForm does nothing without a window layer.
class WorkstationImpl : public Workstation {
public:
    QString PrimaryName() override;
    QString SecondaryName() override;
    void StyleForm(QObject* form) override;
};

} // namespace oc
