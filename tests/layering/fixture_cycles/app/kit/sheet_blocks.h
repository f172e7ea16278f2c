#pragma once
#include "gamma/gamma_page.h"
