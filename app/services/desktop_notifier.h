#pragma once

#include <functional>

#include <QString>

// A notice on the desktop when the window is not the active one: the freedesktop notification
// service on the session bus (org.freedesktop.Notifications), through Qt's D-Bus. Without a
// session bus or service the notice is dropped; the banner inside the window still shows it.
class DesktopNotifier {
public:
    using Sink = std::function<void(const QString& summary, const QString& body)>;

    static void notify(const QString& summary, const QString& body);
    // Tests and the benchmark put their own sink in place (empty: the session bus again).
    static void setSinkForTesting(Sink sink);
    // The D-Bus call itself on the session bus; false when no notification service is there.
    static bool sendOverDBus(const QString& summary, const QString& body);
};
