// what the shell may include: its own folder, the shared layers, a feature's values, stores and
// interfaces, and the openers; one listed feature header
#include "home/my_home_page.h"
#include "desktop_tab_bar.h"
#include <QWidget>
#include "kit/nuvex_button.h"
#include "services/api_service.h"
#include "cart/values/cart_line.h"
#include "feed/favourites_store.h"
#include "account/account_shell.h"
#include "signin/session_host.h"
#include "sheet_openers.h"
#include "my_app.h"
#include "orders/orders_page.h"
