// A core module including the window toolkit.
#include <SDL.h>
