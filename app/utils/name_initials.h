#pragma once

#include <QString>

namespace name_initials {

// The initials of a person's name as an avatar shows them: the first letter of its first word
// and, for a name of several words, of its last word, upper-cased ("Eva" -> "E", "eva maria
// schulz" -> "ES", "@eva_m" -> "E"). Marks and digits before a letter are skipped; a name without
// a letter gives `fallback`.
QString initialsOf(const QString& name, const QString& fallback);

}  // namespace name_initials
