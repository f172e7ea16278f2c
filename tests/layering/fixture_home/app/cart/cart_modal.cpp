// a feature may include its own screens
#include "cart/cart_modal.h"
