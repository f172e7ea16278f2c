#pragma once

#include <QCoro/QCoroTask>

class MyHomePageState;

namespace account_data {

// Ends the signed-in account on this device (account/account_data.h says what that covers): its
// sheets close, the home page's stores and filters forget it, and what is stored of it goes.
// Sign-out, account deletion and a sign-in that replaces another account run it.
QCoro::Task<void> endAccount(MyHomePageState* home);

} // namespace account_data
