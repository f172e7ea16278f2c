#include "firebase_auth/firebase_auth_plugin.h"

#include "engine/engine.h"

void FirebaseAuthPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    // The Firebase client is never configured here, so the plug-in takes no calls.
    (void)registrar;
}
