#pragma once

namespace engine {
class Engine;
}

// Registration names of the native plug-ins, in registration order.
extern const char* const kPluginRegistrationNames[10];

// Registers the ten native plug-ins with the engine, in their fixed order.
void RegisterAllPlugins(engine::Engine* engine);
