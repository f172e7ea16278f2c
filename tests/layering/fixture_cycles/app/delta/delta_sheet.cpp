#include "epsilon/epsilon_sheet.h"
