#pragma once
// A work header that reaches the fonts through an allowed header.
#include "app/job_state.hpp"
