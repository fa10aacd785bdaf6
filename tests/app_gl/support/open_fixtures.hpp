#pragma once
// Small files and waits for the tests of opening and of the job channel:
// a stage model with one LED wall, a short WAV, and a wait that applies the
// job channel's answers without running frames (so no driver rule starts
// work of its own meanwhile).

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app.hpp"

namespace tarnis::test {

// A stage: a floor slab, an upright 6 × 3.5 m face on tag `led_tag` (made
// a screen by the detection) and one scene camera.
void write_stage_skp(const std::filesystem::path& path, const std::string& led_tag = "LED Wall");

// `seconds` of a 440 Hz tone, 16-bit mono at 44.1 kHz.
void write_wav(const std::filesystem::path& path, double seconds = 0.5);

// Applies the App's job answers (App::poll_jobs) until `done` holds or
// `timeout` of real time passed; workers are real threads.
bool pump(app::App& app, const std::function<bool()>& done,
          std::chrono::duration<double> timeout = std::chrono::seconds(60));

// pump until a model is installed and nothing is loading.
bool pump_loaded(app::App& app);

// The last line of the status log; empty without one.
std::string last_log(const app::App& app);

}  // namespace tarnis::test
