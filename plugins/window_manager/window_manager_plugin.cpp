#include "window_manager/window_manager_plugin.h"

#include "engine/engine.h"

void WindowManagerPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    // The runner's window already does what the application needs; no calls reach this plug-in.
    (void)registrar;
}
