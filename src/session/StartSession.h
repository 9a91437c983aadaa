#pragma once

#include <QString>

namespace oc {

// The program's first procedure: reads the launch string, opens the database session (or ends the
// program), derives the module-wide values and runs the start-up services.
void StartSession(const QString& Parameters);

} // namespace oc
