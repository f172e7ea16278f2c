#pragma once

#include <QStringList>

// The end of an account on this device: the one list of what the program holds of the
// signed-in account. Sign-out, account deletion and a sign-in that replaces another account
// run it; afterwards nothing of the account is on screen, in memory or sent again.
// What stays: display settings and other device preferences, and what is stored under the
// account's own name (its hidden orders), which only that account reads; its conversation with
// the assistant is removed.
namespace account_data {

// Preference keys of the account's data that are not stored under its name, removed by
// endAccount (home/account_end.h).
const QStringList& unkeyedPreferenceKeys();

} // namespace account_data
