#include "screen_info/screen_info_plugin.h"

#include "engine/engine.h"

void ScreenInfoPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    // The application reads its screen from its own view; no calls reach this plug-in.
    (void)registrar;
}
