// The whole shell, named with angle brackets.
#include <app/shell.hpp>
