#pragma once

#include <QString>

// The backend base URL is fixed at build time; nothing at run time changes it.
struct AppConfig {
    static const QString apiUrl;
};
