#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace l10n {

// The grammatical number a count takes in a language, by the common plural rules for whole
// numbers: English and German tell one from many, Russian and Polish also "few" (2-4, 22-24...)
// from "many" (5-20, 25...), Slovenian has a dual, Latvian a form for 0 and the teens.
enum class PluralForm { Zero, One, Two, Few, Many, Other };

// The form of n in a table language (its code, "ru"); a language without its own rule counts as
// English does. Negative counts take the form of their magnitude.
PluralForm pluralForm(QStringView language, qint64 n);

} // namespace l10n
