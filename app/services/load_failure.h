#pragma once

#include <exception>

#include <QString>

class AppLocalizations;

// What a screen says when a load fails: one sentence per kind of failure, the same on every
// screen (the feed, the cart, the orders, the conversations), never the chain of exception names
// the backend client builds, and the server named when it cannot be reached.
namespace failures {

enum class Kind {
    Unreachable,   // no connection, a refused or broken one, a reply cut off
    TimedOut,      // no answer in time
    RateLimited,   // 429
    ServerError,   // 5xx
    Unreadable,    // a body that is not JSON, or JSON of the wrong shape ({"success":false}, no list)
    Refused,       // another 4xx
    SignedOut,     // 401: the session is gone
    Other,
};

struct LoadFailure {
    Kind kind = Kind::Other;
    int status = 0;        // the HTTP status when the server answered
    QString sentence;      // one clean sentence
};

// The kind's sentence, in the given language.
QString sentence(Kind kind, const AppLocalizations& l10n);
QString sentence(Kind kind);

LoadFailure describe(const std::exception& failure);

// A 200 reply that is not what the screen reads: the server's own sentence where it sent one
// ({"success":false,"message":"…"}), else the unreadable reply's.
LoadFailure wrongShape(const QString& serverMessage = {});

}  // namespace failures
