// Finding objects in the object tree's search on a large model:
//   build/bench/objects [runs]
// The model: 400 groups in the root, each placing 999 parts, so 400,000
// instances; names and tags come from small tables. Two searches: one that
// matches nothing (it ends at the visit bound) and one that matches often
// (it ends at the hit bound). Beside them, in the same run, the peer: a bare
// depth-first walk of the same entries that reads no name.
// Runs twice: in a child pinned to cores 0 and 1, then on every core.
// Figures are medians of the runs (10 by default).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/objects/tree_search.hpp"
#include "bench_util.hpp"
#include "skp/model.hpp"

namespace {

using namespace tarnis;

constexpr int kGroups = 400;
constexpr int kParts = 999;

constexpr const char* kNames[] = {"Đèn Beam",  "MÀN LED",  "Loa phải", "Loa trái", "Giàn treo", "",
                                  "Cột đèn",   "Sân khấu", "Bục",      "Khung",    "Thanh nhôm", "Dây cáp",
                                  "Màn chiếu", "Ghế",      "Bàn",      "Cửa"};
constexpr const char* kTags[] = {"LED", "Âm thanh", "Ánh sáng", "Kết cấu", "Trang trí"};

skp::SkpModel make_model() {
  skp::SkpModel model;
  for (const char* tag : kTags) model.tags.push_back(skp::SkpTag{.name = tag});
  auto add = [&](std::string name, std::vector<skp::SkpInstance> children) {
    auto definition = std::make_shared<skp::SkpDefinition>();
    definition->name = std::move(name);
    definition->instances = std::move(children);
    model.definitions.push_back(std::move(definition));
    return static_cast<std::uint32_t>(model.definitions.size() - 1);
  };
  const std::uint32_t part = add("Chi tiết", {});
  std::uint64_t next_id = 1;
  std::vector<skp::SkpInstance> groups;
  for (int g = 0; g < kGroups; ++g) {
    std::vector<skp::SkpInstance> parts;
    for (int p = 0; p < kParts; ++p) {
      skp::SkpInstance instance;
      instance.id = next_id++;
      instance.definition = part;
      instance.name = kNames[(g * 7 + p) % std::size(kNames)];
      if (p % 3 == 0) instance.tag = static_cast<std::uint32_t>((g + p) % std::size(kTags));
      parts.push_back(std::move(instance));
    }
    skp::SkpInstance group;
    group.id = next_id++;
    group.definition = add("Nhóm " + std::to_string(g), std::move(parts));
    groups.push_back(std::move(group));
  }
  model.root = add(skp::kRootDefinitionName, std::move(groups));
  return model;
}

// The search's walk with nothing read but the children: the same stack,
// the same bounds on visits and depth, no labels and no hits.
std::size_t bare_walk(const skp::SkpModel& model) {
  struct Entry {
    std::uint32_t definition;
    std::uint32_t depth;
    std::uint64_t id;
  };
  std::vector<Entry> stack{{model.root, 0, 0}};
  std::vector<std::uint64_t> path;
  std::size_t visits = 0;
  std::uint64_t sum = 0;
  while (!stack.empty() && visits < app::objects::kTreeSearchMaxVisits) {
    const Entry entry = stack.back();
    stack.pop_back();
    ++visits;
    if (entry.depth > 0) {
      path.resize(entry.depth - 1);
      path.push_back(entry.id);
    }
    if (entry.definition >= model.definitions.size()) continue;
    for (const skp::SkpInstance& child : model.definitions[entry.definition]->instances) {
      sum += child.id + child.name.size();
      stack.push_back({child.definition, entry.depth + 1, child.id});
    }
  }
  return visits + (sum & 1U);
}

void run(const char* where, int runs) {
  const skp::SkpModel model = make_model();
  std::size_t walked = 0;
  const double peer = bench::time_ms(runs, [&] { walked = bare_walk(model); });
  struct Search {
    const char* what;
    const char* query;
  };
  for (const Search& s : {Search{"no hit", "khong co dau"}, Search{"many hits", "den"}}) {
    app::objects::TreeSearchResult result;
    const std::string query = app::objects::tree_query(s.query);
    const double ms = bench::time_ms(runs, [&] { result = app::objects::tree_search(model, query); });
    std::printf("%s: search with %s: %.2f ms, %zu hits, %zu visited (target < 50 ms: %s; bare walk %.2f ms over %zu "
                "entries, ratio %.2f, target <= 3: %s)\n",
                where, s.what, ms, result.hits.size(), result.visited, bench::verdict(ms < 50.0), peer, walked,
                ms / peer, bench::verdict(ms <= 3.0 * peer));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!bench::run_on_two_cores([&] { run("2 cores", runs); })) std::printf("2 cores: could not run\n");
  std::printf("(%u cores)\n", std::thread::hardware_concurrency());
  run("all cores", runs);
  return 0;
}
