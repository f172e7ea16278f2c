#pragma once

#include <QString>

// Where the backend is. Fixed when the application is built (CMake cache variable
// GRANIVO_API_URL); nothing at run time changes it.
class AppConfig {
public:
    AppConfig() = delete;

    // The backend's origin followed by "/api", without a trailing "/": every path appended to it
    // begins with "/".
    static const QString apiUrl;
};
