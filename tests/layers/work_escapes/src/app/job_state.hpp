#pragma once
// Job state that pulls in the font loader.
#include "app/font_loader.hpp"
