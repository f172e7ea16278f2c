#pragma once

namespace engine {
class PluginRegistrar;
}

// Firebase authentication. Registered, never configured on this desktop.
void FirebaseAuthPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);
