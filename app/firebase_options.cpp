/*
 * Answers a request for cloud options with an exception, which callers must handle.
 */
#include "firebase_options.h"

FirebaseOptions DefaultFirebaseOptions::currentPlatform() {
    throw UnsupportedPlatformError("Unsupported operation: DefaultFirebaseOptions have not been configured for "
                                   "this desktop platform.");
}
