#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace engine {
class PluginRegistrar;
}

// Links of the "granivo" URL scheme. Channel "granivo/deep_links": "getInitialLink" answers the
// link the program was started with (or null), "getLatestLink" the last one seen. Links opened
// while the program runs arrive on the event channel "granivo/deep_links/events".
//
// Only one program serves links per user, the one that holds the claim (DeepLinksClaimInstance)
// for as long as it lives. A second start hands what it was given to that one over a local
// socket (its link, or a request for the window when it has none) and ends; a link it refuses
// is reported and not passed on.
void DeepLinksPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);

// Claims the links for this process (idempotent); false while another live program holds them.
bool DeepLinksClaimInstance();

enum class DeepLinksHandOver {
    StartHere,     // no other program runs: this one claimed the links and starts
    HandedOver,    // the running program took the link (or the request for its window)
    Refused,       // the link was refused; message says why
    Unreachable,   // a program runs but did not answer; message says so
};
struct DeepLinksHandOverResult {
    DeepLinksHandOver outcome;
    QString message;
};
DeepLinksHandOverResult DeepLinksHandOverToRunningInstance(const QStringList& arguments);

// The longest link taken, in UTF-8 bytes.
inline constexpr qsizetype DeepLinksMaxBytes = 4096;

// Why a text is not a link the program takes (too long, control characters, another scheme, a
// host the program does not answer); empty when it is one.
QString DeepLinksRefusal(const QString& text);
// The first argument that looks like a link of ours, acceptable or not.
std::optional<QString> DeepLinksFindLinkAttempt(const QStringList& arguments);

// True when a running program took the link among the arguments; false when there is no link
// or nobody is listening.
bool DeepLinksForwardToRunningInstance(const QStringList& arguments);

// The first argument that is an acceptable link.
std::optional<QString> DeepLinksFindLink(const QStringList& arguments);
bool DeepLinksIsAcceptedLink(const QString& text);

// Path of the local socket the running program listens on (inside the user's runtime folder).
QString DeepLinksSocketPath();
