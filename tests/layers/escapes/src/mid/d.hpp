#pragma once
// The module above, named relative to this folder.
#include "../high/c.hpp"
