// The frame side, named relative to this folder.
#include "../app.hpp"
