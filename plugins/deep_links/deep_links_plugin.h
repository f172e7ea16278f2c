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
// Only one program serves links per user: a second start that carries a link hands it to the
// running one over a local socket and ends.
void DeepLinksPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);

// True when a running program took the link among the arguments; false when there is no link
// or nobody is listening.
bool DeepLinksForwardToRunningInstance(const QStringList& arguments);

// The first argument that is an acceptable link.
std::optional<QString> DeepLinksFindLink(const QStringList& arguments);
bool DeepLinksIsAcceptedLink(const QString& text);

// Path of the local socket the running program listens on (inside the user's runtime folder).
QString DeepLinksSocketPath();
