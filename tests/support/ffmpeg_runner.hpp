#pragma once
// Runs the `ffmpeg` program (or another one) straight from an argument list,
// without a shell: what the tests and benchmarks make their audio and video
// fixtures with, and what the peer tests read their outputs back with.
//
//   test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=3",
//                     (dir / "sine.flac").string()})
// returns ffmpeg's exit code; it runs quietly (-nostdin -hide_banner
// -loglevel error -y come first), its error output left on standard error.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::test {

// `program` found on PATH, run with `args`; waits for it. The exit code, 127
// when it could not be started, 128 + the signal number when a signal ended it.
int run_program(const std::string& program, const std::vector<std::string>& args);

// `ffmpeg` with the quiet options and then `args`.
int run_ffmpeg(const std::vector<std::string>& args);

// Whether `program` is on PATH as an executable file.
bool program_available(const std::string& program);

// What a peer program (ffprobe, ffmpeg...) said and how it ended.
struct PeerRun {
  int code = -1;  // the exit code; -1 when it did not start or a signal ended it
  std::string out, err;
};

// `program` found on PATH, run with `args`, both of its outputs taken; one
// minute at most (then killed). A program missing from PATH, one that cannot
// start or does not end in time is a test failure, said with its name.
PeerRun run_peer(const std::string& program, const std::vector<std::string>& args);

// True when the CI variable is set: a test whose peer program is missing
// fails there instead of skipping.
bool in_ci();

}  // namespace tarnis::test
