#include "beta/beta_sheet.h"
#include "kit/sheet_blocks.h"
