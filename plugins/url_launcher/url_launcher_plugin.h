#pragma once

class QUrl;

namespace engine {
class PluginRegistrar;
}

// Opens web and mail links in the desktop's default handler, on channel "granivo/url_launcher":
// "launch" {url} and "canLaunch" {url} answer a bool.
void UrlLauncherPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);

// http and https with a host, and mailto; nothing else leaves the program.
bool UrlLauncherIsLaunchable(const QUrl& url);
