// The widgets, named with angle brackets.
#include <app/ui.hpp>
