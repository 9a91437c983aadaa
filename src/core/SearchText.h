#pragma once

#include <QString>
#include <QStringList>

namespace oc {

// A text as the searches compare it: letter case and accents ignored ("Sánchez" and "SANCHEZ" both
// become "sanchez", "Ñandú" becomes "nandu"). One character stays one character, so a place found
// in the folded text is the same place in the original.
QString foldForSearch(const QString& text);

// The words of a search box, folded: "  Aceite  tractor " gives "aceite", "tractor".
QStringList searchWords(const QString& text);

} // namespace oc
