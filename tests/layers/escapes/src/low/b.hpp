#pragma once
// The module above, named with angle brackets.
#include <high/c.hpp>
