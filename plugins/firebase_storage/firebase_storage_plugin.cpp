#include "firebase_storage/firebase_storage_plugin.h"

#include "engine/engine.h"

void FirebaseStoragePluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    // The Firebase client is never configured here, so the plug-in takes no calls.
    (void)registrar;
}
