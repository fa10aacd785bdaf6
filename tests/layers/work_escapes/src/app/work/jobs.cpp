#include "app/shell.hpp"
