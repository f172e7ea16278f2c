#include "delta/delta_sheet.h"
