#pragma once

namespace engine {
class PluginRegistrar;
}

// Screen information. Registered for the engine; the application asks it nothing.
void ScreenInfoPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);
