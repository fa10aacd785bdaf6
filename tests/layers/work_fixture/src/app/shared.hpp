#pragma once
// The shared header of the interface's records.
#include "app/records.hpp"
