#pragma once

#include <QString>

namespace engine {
class PluginRegistrar;
}

// Local user authentication on channel "granivo/local_auth", through fprintd (the desktop's
// fingerprint service, net.reactivated.Fprint on the system bus). A device counts as supported
// when fprintd offers a reader, and "fingerprint" is available once the user has enrolled a
// finger; "authenticate" claims the reader and waits for a scan of any enrolled finger (true on a
// match, false on no match or on "stopAuthentication"), and always gives the reader back. Without
// fprintd or a reader, nothing is supported and authenticating fails with "NotAvailable", as it
// does when the reader fails or fprintd goes away mid-scan.
void LocalAuthPluginRegisterWithRegistrar(engine::PluginRegistrar* registrar);

// The bus fprintd is reached on: the system bus when empty (the default); a bus address
// otherwise (a private bus with a stand-in service, in tests).
void LocalAuthUseFprintdBus(const QString& address);
