#include "permissions/permissions_plugin.h"

#include "engine/engine.h"

void PermissionsPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar) {
    // Nothing to ask for on this desktop; the application sends this plug-in no calls.
    (void)registrar;
}
