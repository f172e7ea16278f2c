#include "alpha/alpha_sheet.h"
#include "beta/beta_sheet.h"
