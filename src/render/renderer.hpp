#pragma once
// The renderer's face (renderer_face.hpp) with the headers of every feature
// behind it: what the render module's own files, the session and the tests,
// which reach the features, include.

#include "render/audience.hpp"
#include "render/comp_plan.hpp"
#include "render/composition.hpp"
#include "render/fx.hpp"
#include "render/mask_plan.hpp"
#include "render/material_table.hpp"
#include "render/materials.hpp"
#include "render/renderer_face.hpp"
#include "render/stage_lights.hpp"
