#pragma once

#include <stdexcept>

#include <QString>

// The cloud client's options per platform. This desktop build has none configured.
class UnsupportedPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
};

class DefaultFirebaseOptions {
public:
    // Throws UnsupportedPlatformError: no options exist for this platform.
    [[noreturn]] static FirebaseOptions currentPlatform();
};
