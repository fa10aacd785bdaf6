// Load speed of the SketchUp reader on a large generated model, measured
// against the floor of only inflating every archive entry:
//   build/bench/skp_load [definitions] [faces per definition] [instances]
//   build/bench/skp_load --write FILE [same]   then   build/bench/skp_load --load FILE
// The model is written to a temporary file, then inflated by one fresh
// process of this program (the floor) and loaded by another, so that both
// start from memory the process has never touched and the load's peak
// memory is its own.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/file.hpp"
#include "skp/entities.hpp"
#include "skp/reader.hpp"
#include "skp/zip.hpp"
#include "support/skp_writer.hpp"
#include "util/read_error.hpp"

namespace {

using namespace tarnis;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Processor time of this process so far, user and system, all threads: on a
// busy machine it shows the load's own work where wall time shows the queue.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

test::SkpSpec make_model(int definitions, int faces_per_definition, int instances) {
  test::SkpSpec spec;
  std::vector<test::Index> materials;
  for (int i = 0; i < 24; ++i) {
    test::MaterialSpec m{.name = fmt::format("Material {}", i),
                         .color = {static_cast<std::uint8_t>(i * 10), 120, static_cast<std::uint8_t>(255 - i * 10)}};
    if (i % 6 == 0) {
      const std::uint32_t side = i == 0 ? 2600 : 512;  // one texture that needs reducing
      test::Bytes pixels(std::size_t{side} * side * 3);
      for (std::size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<std::uint8_t>((p * 7) ^ (p >> 9));
      m.texture = test::TextureSpec{.file_name = "tex.png", .picture = test::encode_png(side, side, 3, pixels)};
    }
    materials.push_back(spec.add_material(m));
  }
  for (int t = 0; t < 16; ++t) spec.add_tag(fmt::format("Tag {}", t));
  for (int d = 0; d < definitions; ++d) {
    test::DefSpec& def = spec.add_definition(fmt::format("Part {}", d));
    // A grid of quads, slightly different in size for every definition.
    const int nx = std::max(1, static_cast<int>(std::sqrt(faces_per_definition)) + d % 5 - 2);
    const int ny = std::max(1, faces_per_definition / nx);
    def.vertices.reserve(static_cast<std::size_t>((nx + 1) * (ny + 1)));
    for (int y = 0; y <= ny; ++y) {
      for (int x = 0; x <= nx; ++x) def.vertices.emplace_back(x * 2.0, y * 2.0, ((x * 31 + y * 17 + d) % 13) * 0.1);
    }
    def.faces.reserve(static_cast<std::size_t>(nx * ny));
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        const auto v = [&](int i, int j) { return static_cast<test::Index>(j * (nx + 1) + i); };
        test::FaceSpec face{{{v(x, y), v(x + 1, y), v(x + 1, y + 1), v(x, y + 1)}}, {}};
        face.options.front_material = materials[static_cast<std::size_t>((x + y + d) % 24)];
        face.options.tag = static_cast<test::Index>(d % 16);
        face.options.normal = glm::dvec3(0, 0, 1);
        def.faces.push_back(std::move(face));
      }
    }
  }
  for (int i = 0; i < instances; ++i) {
    auto& placed = spec.root.place(static_cast<test::Index>(i % definitions),
                                   glm::translate(glm::dmat4(1.0), glm::dvec3(i % 250 * 100.0, i / 250 * 100.0, 0)),
                                   fmt::format("Instance {}", i));
    placed.kind = static_cast<test::ListKind>(i % 3);
    placed.tag = static_cast<test::Index>(i % 16);
  }
  return spec;
}

std::optional<std::size_t> archive_offset(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == 3 && bytes[at + 3] == 4) return at;
  }
  return std::nullopt;
}

// The floor: open the archive and inflate every entry, nothing else, in a
// process of its own. Inflated into memory some earlier step had just freed,
// the same work takes a fraction of the time it takes in a fresh process,
// which is where a user's load runs.
int inflate_only(const char* path) {
  auto bytes = platform::read_file_bytes(path);
  const auto start = bytes.ok() ? archive_offset(*bytes) : std::nullopt;
  if (!start) return 1;
  const auto inflate_started = Clock::now();
  const double cpu_before = cpu_ms();
  auto archive = skp::zip::Archive::open(std::span(*bytes).subspan(*start));
  if (!archive.ok()) {
    std::fprintf(stderr, "%s\n", archive.error().text().c_str());
    return 1;
  }
  std::uint64_t inflated = 0;
  for (std::uint64_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->read(i);
    if (entry.ok()) inflated += entry->bytes.size();
  }
  std::printf("%.3f %.3f %llu\n", ms_since(inflate_started), cpu_ms() - cpu_before,
              static_cast<unsigned long long>(inflated));
  return 0;
}

// A digest of everything the load produced, to compare builds of the reader
// on the same file: equal digests, equal models.
class Digest {
 public:
  template <typename T>
  void raw(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes(&value, sizeof value);
  }
  void text(const std::string& s) {
    raw(s.size());
    bytes(s.data(), s.size());
  }
  template <typename T>
  void maybe(const std::optional<T>& v) {
    raw(v.has_value());
    if (v) raw(*v);
  }
  // Each field by its kind: text, optional or plain value.
  template <typename... T>
  void fields(const T&... values) {
    (field(values), ...);
  }
  std::uint64_t value() const { return h_; }

 private:
  void field(const std::string& s) { text(s); }
  template <typename T>
  void field(const std::optional<T>& v) {
    maybe(v);
  }
  template <typename T>
  void field(const T& v) {
    raw(v);
  }

  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ULL;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

std::uint64_t model_digest(const skp::SkpModel& m) {
  Digest d;
  for (const auto& def : m.definitions) {
    d.fields(def->name, def->id, def->placed_wrapped_8000);
    for (const auto& v : def->vertices) d.raw(v);
    for (const auto& e : def->edges) d.raw(std::array<std::uint32_t, 3>{e.start, e.end, e.flags});
    for (const auto& f : def->faces) {
      d.fields(f.front_mapping(), f.back_mapping(), f.front_projection(), f.back_projection());
      for (const auto& loop : f.loops) {
        d.raw(loop.size());
        for (const auto& use : loop) d.raw(use);
      }
      d.fields(f.front_material, f.back_material, f.tag, f.id, f.normal, f.flags);
    }
    for (const auto& i : def->instances) {
      d.fields(i.name, i.material, i.tag, i.id, i.transform, i.definition, i.hidden, i.kind);
    }
  }
  for (const auto& mat : m.materials) {
    d.fields(mat.name, mat.display_name, mat.id, mat.opacity, mat.color, mat.texture.has_value());
    if (mat.texture) {
      d.fields(mat.texture->path, mat.texture->scale);
      if (mat.texture->image) {
        for (std::uint8_t b : mat.texture->image->rgba) d.raw(b);
        d.fields(mat.texture->image->width, mat.texture->image->height);
      }
    }
  }
  for (const auto& t : m.tags) {
    d.fields(t.name, t.id, t.folder, t.hidden);
  }
  d.raw(m.root);
  return d.value();
}

struct Floor {
  double wall_ms = 0;
  double cpu_ms = 0;
  std::uint64_t inflated = 0;
};

int load(const char* path, const Floor& floor) {
  const double inflate_ms = floor.wall_ms;
  const std::uint64_t inflated = floor.inflated;
  const auto read_started = Clock::now();
  auto bytes = platform::read_file_bytes(path);
  if (!bytes.ok()) {
    std::fprintf(stderr, "%s\n", bytes.error().text().c_str());
    return 1;
  }
  const double read_ms = ms_since(read_started);

  const auto load_started = Clock::now();
  const double cpu_before = cpu_ms();
  auto model = skp::parse_skp(*bytes, true);
  const double load_ms = ms_since(load_started);
  const double load_cpu_ms = cpu_ms() - cpu_before;
  if (!model.ok()) {
    std::fprintf(stderr, "%s\n", model.error().text().c_str());
    return 1;
  }
  const long peak = peak_rss_mib();
  std::printf("model digest: %016llx\n", static_cast<unsigned long long>(model_digest(*model)));
  std::printf("model: %lu definitions, %lu faces, %lu edges, %lu vertices, %lu instances, %zu materials\n",
              model->definition_count, model->face_count, model->edge_count, model->vertex_count,
              model->instance_count, model->materials.size());
  model = util::Error("released");

  const auto start = archive_offset(*bytes);
  if (!start) return 1;
  auto archive = skp::zip::Archive::open(std::span(*bytes).subspan(*start));
  if (!archive.ok()) return 1;

  std::uint64_t model_dat = 0;
  if (auto index = archive->locate("model.dat"); index.ok()) {
    if (auto info = archive->info(*index); info.ok()) model_dat = info->size;
  }
  const auto budget = skp::LoadBudget::for_record_tree(model_dat);

  std::printf("file: %.1f MiB, %.1f MiB inflated; read %.0f ms\n", bytes->size() / 1048576.0, inflated / 1048576.0,
              read_ms);
  std::printf("load (parse_skp, textures on): %.0f ms; processor time %.0f ms\n", load_ms, load_cpu_ms);
  std::printf("inflate only (a process of its own): %.0f ms; processor time %.0f ms\n", inflate_ms, floor.cpu_ms);
  const double ratio = load_ms / inflate_ms;
  std::printf("target skp_load: %.2f x inflate-only (at most 3) %s; load %.0f ms, inflate-only %.0f ms\n", ratio,
              ratio <= 3.0 ? "met" : "missed", load_ms, inflate_ms);
  std::printf("target skp_load_time: %.2f s (5 s for the default model) %s; read %.0f ms, inflate-only %.0f ms\n",
              load_ms / 1000.0, load_ms < 5000.0 ? "met" : "missed", read_ms, inflate_ms);
  std::printf("peak memory of the load process: %ld MiB (%.1f x the %.1f MiB record tree; entity budget %.0f MiB)\n",
              peak, model_dat > 0 ? peak * 1048576.0 / static_cast<double>(model_dat) : 0.0,
              model_dat / 1048576.0, budget.limit() / 1048576.0);
  return 0;
}

// Runs `--inflate FILE` in a fresh process and reads its figures.
bool measure_floor(const char* self, const char* path, Floor& floor) {
  const std::string command = fmt::format("'{}' --inflate '{}'", self, path);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  unsigned long long bytes = 0;
  const bool read = std::fscanf(pipe, "%lf %lf %llu", &floor.wall_ms, &floor.cpu_ms, &bytes) == 3;
  floor.inflated = bytes;
  return pclose(pipe) == 0 && read;
}

int measure(const char* self, const char* path) {
  Floor floor;
  if (!measure_floor(self, path, floor)) {
    std::fprintf(stderr, "inflating %s failed\n", path);
    return 1;
  }
  std::fflush(stdout);
  const std::string command =
      fmt::format("'{}' --load '{}' {} {} {}", self, path, floor.wall_ms, floor.cpu_ms, floor.inflated);
  return std::system(command.c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--inflate") return inflate_only(argv[2]);
  if (argc == 6 && std::string(argv[1]) == "--load") {
    return load(argv[2], Floor{std::atof(argv[3]), std::atof(argv[4]), std::strtoull(argv[5], nullptr, 10)});
  }
  if (argc == 3 && std::string(argv[1]) == "--load") return measure(argv[0], argv[2]);
  // --write FILE [...]: only writes the model, for profiling the load alone
  // (`--load FILE`) without generating it again each time.
  const bool write_only = argc >= 3 && std::string(argv[1]) == "--write";
  const int first = write_only ? 3 : 1;
  const int definitions = argc > first ? std::atoi(argv[first]) : 3000;
  const int faces = argc > first + 1 ? std::atoi(argv[first + 1]) : 800;
  const int instances = argc > first + 2 ? std::atoi(argv[first + 2]) : 50000;

  const auto started = Clock::now();
  const test::Bytes file = test::write_skp(make_model(definitions, faces, instances));
  const auto path = write_only ? std::filesystem::path(argv[2])
                               : std::filesystem::temp_directory_path() /
                                     fmt::format("tarnis-skp-load-{}.skp", getpid());
  test::write_file(path, file);
  std::printf("generated %d definitions x ~%d faces, %d instances in %.0f ms\n", definitions, faces, instances,
              ms_since(started));
  if (write_only) return 0;
  std::fflush(stdout);
  const int rc = measure(argv[0], path.c_str());
  std::filesystem::remove(path);
  return rc;
}
