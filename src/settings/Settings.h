#pragma once

#include <QString>

namespace oc {

// The value stored for a configuration key in the configuration table: " " when the key has no row,
// "" after a failure the user did not answer with Ignore.
QString Cfg(const QString& key);

// Chooses the configuration table and loads the application settings into ModGlobal.
void LoadSettings(const QString& programFolder);

// Writes the lookup catalogue file named by LookupService.CatalogueFile.
void WriteLookupCatalogue();

} // namespace oc
