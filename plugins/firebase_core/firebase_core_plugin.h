#pragma once

namespace engine {
class PluginRegistrar;
}

// Firebase core. Registered, never configured on this desktop.
void FirebaseCorePluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);
