#pragma once

#include <optional>

#include <QString>

class AppLocalizations;

// The backend client names what failed in its own words ("Error loading cart", "Not logged in",
// "Too many requests - please try again later"): those go to the log and into the failures it
// throws. A user reads the table's sentence for them instead, in the user's language; a text the
// client did not write (the server's own sentence) has none and stays as it is.
std::optional<QString> ownFailureSentence(const QString& text, const AppLocalizations& l10n);

// A sentence of the server's that is word for word an English text of the table ("Invalid
// credentials"): that text in the user's language. None for any other text.
std::optional<QString> tableSentence(const QString& text, const AppLocalizations& l10n);
