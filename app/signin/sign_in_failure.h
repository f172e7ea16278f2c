#pragma once

#include <exception>

#include <QString>

class AppLocalizations;

// The sign-in screens' failure texts, all through the one clean-sentence call: the server's
// sentence where it sent one, a transport failure named as such, never an "Exception: …" chain
// nor a developer's text.
namespace signin {

// The failure as one sentence; fallback (or the general sentence) where it holds none fit for
// the user.
QString failureSentence(const std::exception& failure, const AppLocalizations& l10n, const QString& fallback = {});

// A reply's own text ("message", "error") as one clean sentence; fallback where it is empty or
// not fit for the user.
QString replySentence(const QString& text, const QString& fallback, const AppLocalizations& l10n);

} // namespace signin
