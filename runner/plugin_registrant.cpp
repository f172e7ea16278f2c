/*
 * Hands each native plug-in's register function a registrar obtained from the engine, walking a
 * name table and a function table side by side, and marks a startup trace point after each one.
 */
#include "plugin_registrant.h"

#include "engine/engine.h"
#include "engine/startup_trace.h"

#include "deep_links/deep_links_plugin.h"
#include "file_selector/file_selector_plugin.h"
#include "firebase_auth/firebase_auth_plugin.h"
#include "firebase_core/firebase_core_plugin.h"
#include "firebase_storage/firebase_storage_plugin.h"
#include "local_auth/local_auth_plugin.h"
#include "permissions/permissions_plugin.h"
#include "screen_info/screen_info_plugin.h"
#include "url_launcher/url_launcher_plugin.h"
#include "window_manager/window_manager_plugin.h"

const char* const kPluginRegistrationNames[10] = {
    "DeepLinksPlugin",       "FileSelectorPlugin",  "FirebaseAuthPlugin", "FirebaseCorePlugin",
    "FirebaseStoragePlugin", "LocalAuthPlugin",     "PermissionsPlugin",  "ScreenInfoPlugin",
    "UrlLauncherPlugin",     "WindowManagerPlugin",
};

void RegisterAllPlugins(engine::Engine* engine) {
    using Register = void (*)(engine::PluginRegistrar*);
    // Entry i must belong to entry i of kPluginRegistrationNames, because the loop pairs the two
    // by index alone: index 3 joins "FirebaseCorePlugin" with its register function. Adding a
    // plug-in means changing both tables, their sizes, the loop bound and the header's declaration
    // together.
    static constexpr Register kRegister[10] = {
        &DeepLinksPluginRegisterWithRegistrar,       &FileSelectorPluginRegisterWithRegistrar,
        &FirebaseAuthPluginRegisterWithRegistrar,    &FirebaseCorePluginRegisterWithRegistrar,
        &FirebaseStoragePluginRegisterWithRegistrar, &LocalAuthPluginRegisterWithRegistrar,
        &PermissionsPluginRegisterWithRegistrar,     &ScreenInfoPluginRegisterWithRegistrar,
        &UrlLauncherPluginRegisterWithRegistrar,     &WindowManagerPluginRegisterWithRegistrar,
    };
    for (int i = 0; i < 10; ++i) {
        kRegister[i](engine->getRegistrarForPlugin(QString::fromLatin1(kPluginRegistrationNames[i])));
        engine::startupMark(kPluginRegistrationNames[i]);
    }
}
