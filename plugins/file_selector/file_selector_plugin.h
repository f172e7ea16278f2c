#pragma once

#include <QString>
#include <QStringList>

namespace engine {
class PluginRegistrar;
}

// Open dialogs on channel "granivo/file_selector": "openFile" {acceptedExtensions,
// initialDirectory, confirmButtonText} answers the chosen path or null when cancelled;
// "openFiles" answers a list.
void FileSelectorPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);

// The dialog's name filter for a list of extensions ("pdf", ".PNG"); empty list: every file.
QString FileSelectorNameFilter(const QStringList& extensions);
