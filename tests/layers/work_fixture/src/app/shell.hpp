#pragma once
#include "app/records.hpp"
