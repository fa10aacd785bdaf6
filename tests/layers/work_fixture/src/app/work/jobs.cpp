#include "app/shell.hpp"
#include "app/panel.hpp"
#include <SDL.h>
