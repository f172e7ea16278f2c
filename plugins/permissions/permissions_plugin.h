#pragma once

namespace engine {
class PluginRegistrar;
}

// Runtime permissions. Desktop programs hold their permissions from the start.
void PermissionsPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);
