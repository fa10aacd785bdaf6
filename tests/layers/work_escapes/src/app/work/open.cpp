// The frame side, named with angle brackets.
#include <app/app.hpp>
