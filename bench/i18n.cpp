// Speed of the translations:
//   build/bench/i18n [rounds]
// Run it once pinned (taskset -c 0,1) and once on all cores.
// - the first look-up in a language other than Vietnamese, which reads and
//   indexes that language's table and the English one, in a fresh process
//   each time, against our JSON reader parsing the same texts alone, also
//   fresh (target: under 10 ms, and within 1.5x of the reader); beside it
//   load_tables over all seven;
// - tr in every language over every key, against hashing the same keys
//   alone in the same run (a look-up should cost little more than its hash;
//   a key its table lacks costs a second look-up in English);
// - tr_fmt of every key with placeholders in every language (median over
//   the keys), and of a map status line;
// - one performance-log row over 4,096 frame samples (sorted for the p99).
// Figures are medians of several runs, in this thread's processor time. The
// exit status is 0 when every target is met.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "bench_util.hpp"
#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"
#include "perf/perf_log.hpp"
#include "project/json.hpp"

namespace tarnis::bench {

namespace {

constexpr int kRuns = 15;


// This thread's processor time in nanoseconds: a busy machine (parallel
// builds) preempts the benchmark, which wall time would count.
double thread_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Nanoseconds per item of `body`, which handles `items` items per call.
template <typename Body>
double ns_per_item(long rounds, std::size_t items, Body&& body) {
  const double start = thread_ns();
  for (long r = 0; r < rounds; ++r) body();
  return (thread_ns() - start) / (static_cast<double>(rounds) * static_cast<double>(items));
}

bool report(const char* name, double figure, const char* unit, const char* limit, bool met) {
  std::printf("target %s: %.2f %s (%s) %s\n", name, figure, unit, limit, met ? "met" : "missed");
  return met;
}

// `measure` run in a child process, a fresh copy of this one: the tables,
// built once per process, are not built yet there as long as this process
// never looked a text up outside Vietnamese. The figure comes back through a
// pipe; nothing when the child failed.
std::optional<double> in_fresh_process(const std::function<double()>& measure) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const double figure = measure();
    const bool sent = write(fds[1], &figure, sizeof figure) == static_cast<ssize_t>(sizeof figure);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  double figure = 0.0;
  const bool got = child > 0 && read(fds[0], &figure, sizeof figure) == static_cast<ssize_t>(sizeof figure);
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return figure;
}

// The first look-up outside Vietnamese, in Japanese (it reads the English
// table too, where its misses would go), against the JSON reader alone over
// the same two texts; and, for the eye, load_tables building all seven
// against the reader over the seven. Each figure in fresh processes taken
// in turn.
bool first_lookup(int runs) {
  const std::span<const i18n::EmbeddedText> texts = i18n::embedded_tables();
  std::vector<std::string_view> read;  // what the first Japanese look-up reads
  std::size_t bytes = 0, all_bytes = 0;
  for (const i18n::EmbeddedText& text : texts) {
    all_bytes += text.text.size();
    if (text.name == "en.json" || text.name == "ja.json") {
      read.push_back(text.text);
      bytes += text.text.size();
    }
  }
  const auto parse = [](std::span<const std::string_view> what) {
    const double start = thread_ns();
    for (const std::string_view text : what) (void)json::read_value<std::map<std::string, std::string>>(text);
    return (thread_ns() - start) / 1e6;
  };
  std::vector<std::string_view> every;
  for (const i18n::EmbeddedText& text : texts) every.push_back(text.text);
  std::vector<double> lookup_ms, json_ms, all_ms, all_json_ms;
  for (int run = 0; run < runs; ++run) {
    const std::optional<double> lookup = in_fresh_process([] {
      const double start = thread_ns();
      i18n::set_language("ja");
      (void)i18n::tr("Tắt đèn");
      return (thread_ns() - start) / 1e6;
    });
    const std::optional<double> json = in_fresh_process([&] { return parse(read); });
    const std::optional<double> all = in_fresh_process([] {
      const double start = thread_ns();
      (void)i18n::load_tables();
      return (thread_ns() - start) / 1e6;
    });
    const std::optional<double> all_json = in_fresh_process([&] { return parse(every); });
    if (!lookup || !json || !all || !all_json) {
      std::printf("a measuring process failed\n");
      return false;
    }
    lookup_ms.push_back(*lookup);
    json_ms.push_back(*json);
    all_ms.push_back(*all);
    all_json_ms.push_back(*all_json);
  }
  const double lookup = median(lookup_ms), json = median(json_ms);
  std::printf("first look-up in Japanese (English and Japanese tables, %zu KiB): %.2f ms; the JSON reader alone %.2f ms\n",
              bytes / 1024, lookup, json);
  std::printf("load_tables, all seven (%zu KiB): %.2f ms; the JSON reader alone %.2f ms\n", all_bytes / 1024,
              median(all_ms), median(all_json_ms));
  bool met = report("load_tables", lookup, "ms", "under 10 ms", lookup < 10.0);
  met &= report("load_tables_vs_json", lookup / json, "times the JSON reader", "at most 1.5", lookup <= 1.5 * json);
  return met;
}

// Every key of every table, in a stable order.
std::vector<std::string> all_keys() {
  std::vector<std::string> keys;
  const auto tables = i18n::load_tables();
  for (const auto& table : tables) {
    for (const auto& [key, translation] : table) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The look-up against the hash alone. Short runs of each alternate, and the
// figure is the median of the ratios of neighbouring runs, so that a change
// in the machine's load falls on both.
bool lookups(std::string_view code, const std::vector<std::string>& keys, long rounds) {
  i18n::set_language(code);
  std::size_t sink = 0;
  std::vector<double> hash_ns;
  std::vector<double> tr_ns;
  std::vector<double> ratios;
  // Each short run covers every key some hundred times: eight languages in
  // all stay within seconds.
  const long short_run = rounds / 200 + 1;
  for (int run = 0; run < 100; ++run) {
    hash_ns.push_back(ns_per_item(short_run, keys.size(), [&] {
      for (const std::string& key : keys) sink += std::hash<std::string_view>{}(key);
    }));
    tr_ns.push_back(ns_per_item(short_run, keys.size(), [&] {
      for (const std::string& key : keys) sink += i18n::tr(key).size();
    }));
    ratios.push_back(tr_ns.back() / hash_ns.back());
  }
  std::printf("%.*s tr over %zu keys: %.1f ns per key; hashing the keys alone %.1f ns (%zu)\n",
              static_cast<int>(code.size()), code.data(), keys.size(), median(tr_ns), median(hash_ns), sink & 1);
  const double ratio = median(ratios);
  const std::string name = "tr_" + std::string(code) + "_vs_hash";
  return report(name.c_str(), ratio, "times hashing", "at most 2", ratio <= 2.0);
}

// A message of `tpl` with a distinct number for each placeholder, made by
// substitution: tr_fmt only matches the literals, whatever the values.
std::string sample_message(std::string_view tpl) {
  const std::optional<std::vector<i18n::Piece>> pieces = i18n::parse_template(tpl);
  std::string message;
  if (!pieces) return message;
  int n = 0;
  for (const i18n::Piece& piece : *pieces) message += piece.placeholder ? std::to_string(1920 + 37 * n++) : piece.text;
  return message;
}

// tr_fmt of every key with placeholders: the median over the keys of each
// key's median time, with the slowest key for the eye.
bool every_template(std::string_view code, const std::vector<std::string>& keys, long rounds) {
  i18n::set_language(code);
  std::vector<double> per_key;
  std::string slowest;
  double slowest_ns = 0.0;
  std::size_t sink = 0;
  for (const std::string& key : keys) {
    const std::optional<std::vector<i18n::Piece>> pieces = i18n::parse_template(key);
    if (!pieces || pieces->size() < 3) continue;
    const std::string message = sample_message(key);
    std::vector<double> ns;
    for (int run = 0; run < 5; ++run) {
      ns.push_back(ns_per_item(rounds / 2000 + 1, 1, [&] { sink += i18n::tr_fmt(key, message).size(); }));
    }
    per_key.push_back(median(ns));
    if (per_key.back() > slowest_ns) {
      slowest_ns = per_key.back();
      slowest = key;
    }
  }
  const double figure = median(per_key);
  std::printf("%.*s tr_fmt over %zu templates: median %.0f ns, slowest %.0f ns \"%s\" (%zu)\n",
              static_cast<int>(code.size()), code.data(), per_key.size(), figure, slowest_ns, slowest.c_str(),
              sink & 1);
  const std::string name = "tr_fmt_" + std::string(code);
  return report(name.c_str(), figure / 1000.0, "us", "median under 2 us", figure < 2000.0);
}

bool map_status_line(long rounds) {
  i18n::set_language("en");
  constexpr std::string_view tpl = "Map: {name} · {}×{} · {} vùng màn";
  const std::string message = i18n::format(tpl, i18n::arg("name", "stage.pdf"), 1920, 1080, 3);
  std::size_t sink = 0;
  std::vector<double> ns;
  for (int run = 0; run < kRuns; ++run) {
    ns.push_back(ns_per_item(rounds / 10 + 1, 1, [&] { sink += i18n::tr_fmt(tpl, message).size(); }));
  }
  std::printf("tr_fmt \"%s\" -> \"%s\" (%zu)\n", message.c_str(), i18n::tr_fmt(tpl, message).c_str(), sink & 1);
  const double figure = median(ns);
  return report("tr_fmt_map", figure, "ns", "under 1000 ns", figure < 1000.0);
}

// A row of a full sample list, written to /dev/null: the sort of the p99 and
// the formatting; the log line goes to the info logger, silenced here.
bool perf_row(long rounds) {
  spdlog::set_level(spdlog::level::warn);
  const auto t0 = std::chrono::steady_clock::now();
  perf::PerfLog log = perf::PerfLog::new_("/dev/null", 1.0f, t0);
  std::vector<double> ns;
  std::uint32_t seed = 12345;
  const perf::PerfRow row{.status = "NDI: HOST (Arena) 1920x1080 \"main\"", .frames_shown = 1000, .res_scale = 0.9f};
  for (int run = 0; run < kRuns; ++run) {
    double total = 0.0;
    const long rows = rounds / 1000 + 1;
    for (long r = 0; r < rows; ++r) {
      for (int i = 0; i < 4096; ++i) {
        seed = seed * 1664525u + 1013904223u;
        log.record_frame(10.0f + static_cast<float>(seed >> 24) * 0.1f, t0 + std::chrono::seconds(5));
      }
      const double start = thread_ns();
      log.write_row(row, t0 + std::chrono::seconds(6));
      total += thread_ns() - start;
    }
    ns.push_back(total / static_cast<double>(rows));
  }
  spdlog::set_level(spdlog::level::info);
  const double ms = median(ns) / 1e6;
  return report("perf_write_row_4096", ms, "ms", "under 0.2 ms", ms < 0.2);
}

}  // namespace

}  // namespace tarnis::bench

int main(int argc, char** argv) {
  using namespace tarnis::bench;
  const long rounds = argc > 1 ? std::atol(argv[1]) : 100000;
  bool all_met = true;
  // First: no look-up outside Vietnamese may have happened in this process.
  all_met &= first_lookup(kRuns);
  const auto tables = tarnis::i18n::load_tables();
  std::printf("keys per table:");
  for (std::size_t i = 1; i < tables.size(); ++i) {
    std::printf(" %.*s %zu", static_cast<int>(tarnis::i18n::LANGS[i].code.size()), tarnis::i18n::LANGS[i].code.data(),
                tables[i].size());
  }
  std::printf("\n");
  const std::vector<std::string> keys = all_keys();
  for (const tarnis::i18n::Language& language : tarnis::i18n::LANGS) all_met &= lookups(language.code, keys, rounds);
  for (const tarnis::i18n::Language& language : tarnis::i18n::LANGS) {
    if (language.code != "vi") all_met &= every_template(language.code, keys, rounds);
  }
  all_met &= map_status_line(rounds);
  all_met &= perf_row(rounds);
  return all_met ? 0 : 1;
}
