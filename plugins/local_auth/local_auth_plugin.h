#pragma once

namespace engine {
class PluginRegistrar;
}

// Local user authentication on channel "granivo/local_auth". This desktop offers no system
// biometric prompt the program can rely on: the device reports no support and no enrolled kinds,
// and authenticating fails with a clear reason.
void LocalAuthPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);
