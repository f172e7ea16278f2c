#pragma once
// #include "gamma/gamma_page.h" is only a comment
#include "../alpha/values/alpha_values.h"
