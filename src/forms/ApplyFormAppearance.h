#pragma once

#include <QIcon>
#include <QString>

class QObject;

namespace oc {

// Gives a form the suite's look: the icon named in the INI file (or "corvane.ico" from the current
// folder when the form still has none), the workstation's colours and the toolbar style. The form is
// reached only by name: its "windowIcon" property and its child "PravikBar1". Every step runs even
// when an earlier one failed; a failing step is skipped without a word.
void ApplyFormAppearance(QObject* form);

// The icon resource of the program with that name (any letter case); a null icon when the program
// carries none by that name. The program carries one: "ORDENESCOMPRA".
QIcon programIconResource(const QString& name);

} // namespace oc
