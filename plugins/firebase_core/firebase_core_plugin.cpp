#include "firebase_core/firebase_core_plugin.h"

#include "engine/engine.h"

void FirebaseCorePluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    // The Firebase client is never configured here, so the plug-in takes no calls.
    (void)registrar;
}
