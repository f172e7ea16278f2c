#pragma once

#include <exception>
#include <functional>

#include <QString>

class AppLocalizations;

// The one sentence a user is shown for a failure. The server's own sentence where it sent one;
// a transport failure named as such (no connection, no answer in time); otherwise the caller's
// fallback. Never an "Exception: …" chain nor a developer's text.
QString userFailureText(const std::exception& failure, const QString& fallback);
QString userFailureText(const std::exception& failure, const QString& fallback, const AppLocalizations& l10n);

// The failure's sentence inside the screen's own words ("Login failed: {error}"); the general
// sentence alone where the failure holds none fit for the user.
QString failureInWords(const std::exception& failure, const AppLocalizations& l10n,
                       const std::function<QString(const QString&)>& words);

// Any failure text (a caught failure's printable form, a result map's "message") as one clean
// sentence: "XxxException: " links removed, a "Network error: " wrapper turned into the
// transport sentence. Empty when nothing fit for a user is left (a developer's text).
QString cleanFailureText(const QString& text);
QString cleanFailureText(const QString& text, const AppLocalizations& l10n);

// A screen's notice for a failure's printable text: its own words ("Error", "Error creating
// order"), ": " and the clean sentence; the general sentence alone when nothing clean is left.
QString failureNotice(const QString& context, const QString& text);
// The same for a caught failure: its own words and the server's sentence (or the transport
// failure's); without such a sentence the fallback, else its own words alone, else the general
// sentence. The operation's own default texts and developers' texts are never shown.
QString failureNotice(const QString& context, const std::exception& failure, const QString& fallback = {});
// The same for a failure kept from a catch (a coroutine's catch may run after its screen has gone).
QString failureNotice(const QString& context, const std::exception_ptr& failure, const QString& fallback = {});

// Whether a text reads as a developer's diagnostic rather than a sentence for the user.
bool isDeveloperText(const QString& text);
