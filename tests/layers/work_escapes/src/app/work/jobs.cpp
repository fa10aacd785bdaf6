#include "app/shared.hpp"
