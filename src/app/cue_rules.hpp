#pragma once
// The cue editor's rules without widgets.

namespace tarnis::app {}  // namespace tarnis::app
