// The widgets, named relative to this folder.
#include "../ui.hpp"
