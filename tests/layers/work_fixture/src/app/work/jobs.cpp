#include "app/shared.hpp"
#include "app/panel.hpp"
#include <SDL.h>
