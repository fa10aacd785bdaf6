// The whole shell, named relative to this folder.
#include "../shell.hpp"
