#pragma once

namespace engine {
class PluginRegistrar;
}

// Firebase cloud storage. Registered, never configured on this desktop.
void FirebaseStoragePluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);
