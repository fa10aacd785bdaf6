#pragma once
// Includes the module above it: the checker must say so.
#include "high/b.hpp"
