#pragma once

namespace engine {
class PluginRegistrar;
}

// Window manager. Registered for the engine; the application asks it nothing.
void WindowManagerPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);
