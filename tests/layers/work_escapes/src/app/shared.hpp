#pragma once
#include "app/records.hpp"
// A panel pulled into the shared header reaches every work file.
#include "app/lights_panel.hpp"
