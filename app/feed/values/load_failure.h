#pragma once

#include <exception>

#include <QString>

// What the shop's screens say when a load fails: one sentence for the buyer, never the chain of
// exception names the backend client builds, and the server named when it cannot be reached.
namespace feed {

enum class FailureKind { Unreachable, TimedOut, RateLimited, ServerError, Unreadable, Refused, Other };

struct LoadFailure {
    FailureKind kind = FailureKind::Other;
    int status = 0;        // the HTTP status when the server answered
    QString sentence;      // one clean sentence
};

LoadFailure describeFailure(const std::exception& failure);

}  // namespace feed
