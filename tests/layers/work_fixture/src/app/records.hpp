#pragma once
#include "app/painter.hpp"
