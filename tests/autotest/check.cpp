// autotest_check FOLDER CHECKS: checks the files a self-test script left in
// FOLDER against CHECKS, one check a line ("#" starts a comment):
//
//   size FILE W H        a picture W x H pixels (0: any)
//   varied FILE          a picture whose pixels are not all the same
//   perf FILE ROWS       the performance log: its exact header, then at least
//                        ROWS rows of 17 columns each
//   perf FILE ROWS MS    ... and no row's longest frame over MS milliseconds
//   project FILE sample  a project the reader accepts, for the sample stage
//   project FILE MODEL   ... for the model path MODEL
//   exists FILE          the file exists
//   lang FILE CODE       the preferences hold language CODE
//   differ FILE1 FILE2 ROWS  two pictures of one width whose top ROWS rows
//                        are not the same
//   meandiff FILE1 FILE2 LIMIT  two pictures of one size whose mean
//                        absolute difference over the R, G and B values
//                        (0-255) is below LIMIT
//   camera FILE1 FILE2   two projects saved with the same view camera
//   textcorner FILE VIEW a window picture whose only difference from VIEW,
//                        the view's picture of the same moment, is text in
//                        the 120 x 20 pixel box whose bottom-right is 10
//                        pixels in from the picture's
//
// Prints one line per failed check and exits 1 when any failed.
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "project/app_prefs.hpp"
#include "project/project.hpp"
#include "scene/sample_stage.hpp"

namespace {

namespace fs = std::filesystem;
using tarnis::project::AppPrefs;
using tarnis::project::Project;

constexpr std::string_view kPerfHeader =
    "t_s,fps,frame_ms_avg,frame_ms_p99,frame_ms_max,hitches_total,src_fps,frames_shown,"
    "input_age_ms,grab_ms,rss_mb,viewers,viewer_fps,viewer_latency_ms,gpu_pct,res_scale,status";
constexpr std::size_t kPerfColumns = 17;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

std::optional<Picture> read_picture(const fs::path& path) {
  Picture p;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 4);
  if (data == nullptr) return std::nullopt;
  p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
  stbi_image_free(data);
  return p;
}

// Columns of one CSV line; a quoted field may hold commas and doubled quotes.
std::size_t csv_columns(const std::string& line) {
  std::size_t columns = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++columns;
  }
  return columns;
}

// `textcorner`: where a window picture differs from the view's own picture
// of the same moment, only the interface drew. Those pixels must be there,
// all inside a 120 x 20 box whose bottom-right lies 10 pixels in from the
// picture's (a pixel of antialiasing may spill past it), and reach that
// corner.
constexpr int kCornerInset = 10;
constexpr int kCornerBoxWidth = 120;
constexpr int kCornerBoxHeight = 20;
constexpr int kSpill = 2;
constexpr int kReach = 8;
constexpr int kDifference = 24;  // per channel, against filtering noise
constexpr int kTextPixels = 12;

std::string corner_text(const Picture& shown, const Picture& view) {
  if (shown.width != view.width || shown.height != view.height) return "not the size of the view picture";
  int count = 0;
  int x_min = shown.width, y_min = shown.height, x_max = -1, y_max = -1;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(shown.width) + static_cast<std::size_t>(x)) * 4;
      int d = 0;
      for (std::size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(shown.rgba[at + c] - view.rgba[at + c]));
      if (d <= kDifference) continue;
      ++count;
      x_min = std::min(x_min, x);
      y_min = std::min(y_min, y);
      x_max = std::max(x_max, x);
      y_max = std::max(y_max, y);
    }
  }
  if (count < kTextPixels) return std::to_string(count) + " pixels drawn over the view";
  const int right = shown.width - kCornerInset;
  const int bottom = shown.height - kCornerInset;
  const std::string box = "drawn over [" + std::to_string(x_min) + ", " + std::to_string(y_min) + "]-[" +
                          std::to_string(x_max) + ", " + std::to_string(y_max) + "]";
  if (x_min < right - kCornerBoxWidth || y_min < bottom - kCornerBoxHeight || x_max >= right + kSpill ||
      y_max >= bottom + kSpill)
    return box + ": outside the corner box";
  if (x_max < right - kReach || y_max < bottom - kReach) return box + ": short of the corner";
  return "";
}

// Empty when the check holds, else why not.
std::string check(const fs::path& folder, const std::vector<std::string>& words) {
  const std::string& kind = words[0];
  const fs::path file = words.size() > 1 ? folder / words[1] : folder;
  if (kind == "exists" && words.size() == 2) return fs::exists(file) ? "" : "missing";
  if ((kind == "size" && words.size() == 4) || (kind == "varied" && words.size() == 2)) {
    const auto picture = read_picture(file);
    if (!picture) return "not a picture";
    if (kind == "size") {
      const int w = std::stoi(words[2]);
      const int h = std::stoi(words[3]);
      if ((w != 0 && picture->width != w) || (h != 0 && picture->height != h)) {
        return "is " + std::to_string(picture->width) + "x" + std::to_string(picture->height);
      }
      return "";
    }
    for (std::size_t i = 4; i < picture->rgba.size(); ++i) {
      if (picture->rgba[i] != picture->rgba[i % 4]) return "";
    }
    return "uniform";
  }
  if (kind == "differ" && words.size() == 4) {
    const auto a = read_picture(file);
    const auto b = read_picture(folder / words[2]);
    if (!a || !b) return "not a picture";
    const int rows = std::stoi(words[3]);
    if (a->width != b->width || a->height < rows || b->height < rows) return "sizes differ or too short";
    const auto end = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(a->width) * static_cast<std::size_t>(rows) * 4);
    return std::equal(a->rgba.begin(), a->rgba.begin() + end, b->rgba.begin()) ? "the same" : "";
  }
  if (kind == "meandiff" && words.size() == 4) {
    const auto a = read_picture(file);
    const auto b = read_picture(folder / words[2]);
    if (!a || !b) return "not a picture";
    if (a->width != b->width || a->height != b->height) return "sizes differ";
    double sum = 0.0;
    for (std::size_t i = 0; i < a->rgba.size(); ++i) {
      if (i % 4 != 3) sum += std::abs(int{a->rgba[i]} - int{b->rgba[i]});
    }
    const double mean = sum / (static_cast<double>(a->rgba.size()) * 0.75);
    std::cout << "meandiff " << words[1] << " " << words[2] << ": " << mean << "\n";
    return mean < std::stod(words[3]) ? "" : "mean difference " + std::to_string(mean);
  }
  if (kind == "camera" && words.size() == 3) {
    const auto a = Project::load(file);
    const auto b = Project::load(folder / words[2]);
    if (!a || !b) return "unreadable project";
    return a->camera == b->camera ? "" : "cameras differ";
  }
  if (kind == "textcorner" && words.size() == 3) {
    const auto picture = read_picture(file);
    const auto view = read_picture(folder / words[2]);
    if (!picture || !view) return "not a picture";
    return corner_text(*picture, *view);
  }
  if (kind == "perf" && (words.size() == 3 || words.size() == 4)) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return "missing or empty";
    if (line != kPerfHeader) return "header is: " + line;
    // With a fourth word: no row's longest frame (frame_ms_max) beyond it.
    const double longest = words.size() == 4 ? std::stod(words[3]) : 0.0;
    std::size_t rows = 0;
    while (std::getline(in, line)) {
      if (csv_columns(line) != kPerfColumns) return "row of " + std::to_string(csv_columns(line)) + " columns: " + line;
      ++rows;
      if (longest <= 0.0) continue;
      std::size_t at = 0;
      for (int column = 0; column < 4; ++column) at = line.find(',', at) + 1;
      if (std::stod(line.substr(at)) > longest) return "a frame over " + words[3] + " ms: " + line;
    }
    if (rows < std::stoul(words[2])) return std::to_string(rows) + " rows";
    return "";
  }
  if (kind == "project" && words.size() == 3) {
    const auto project = Project::load(file);
    if (!project) return "unreadable: " + project.error().text();
    const fs::path model =
        words[2] == "sample" ? fs::path(std::string(tarnis::scene::kSampleStagePath)) : fs::path(words[2]);
    if (project->skp_path != model) return "model is " + (project->skp_path ? project->skp_path->string() : "none");
    return "";
  }
  if (kind == "lang" && words.size() == 3) {
    if (!fs::exists(file)) return "missing";
    const std::string lang = AppPrefs::load(file).lang;
    return lang == words[2] ? "" : "lang is \"" + lang + "\"";
  }
  return "unknown check";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: autotest_check FOLDER CHECKS\n";
    return 2;
  }
  const fs::path folder = argv[1];
  std::ifstream checks(argv[2]);
  if (!checks) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  int failed = 0;
  std::string line;
  while (std::getline(checks, line)) {
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string w; split >> w;) words.push_back(w);
    if (words.empty() || words[0].starts_with('#')) continue;
    if (const std::string why = check(folder, words); !why.empty()) {
      std::cout << "FAIL: " << line << ": " << why << "\n";
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
