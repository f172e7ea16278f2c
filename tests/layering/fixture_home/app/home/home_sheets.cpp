// not listed: the fault
  #  include "../cart/cart_modal.h"
// a header of the same name in no folder of home/ is a feature's too
#include "cart_sheet.h"
