#include "skp/record_tree.hpp"

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "i18n/format.hpp"
#include "i18n/i18n.hpp"
#include "skp/reader.hpp"

namespace tarnis::skp {

namespace {

using tlv::Bytes;
using tlv::Record;
using tlv::records;

constexpr std::size_t kMinChildren = tlv::kHeaderSize;

// Children with the given tag whose payload can hold at least one record.
template <typename F>
void each_child(Bytes payload, std::uint16_t tag, F&& f) {
  for (const Record& r : records(payload)) {
    if (r.tag == tag) f(r.payload);
  }
}

// Every child of any tag with room for at least one record.
template <typename F>
void each_container(Bytes payload, F&& f) {
  for (const Record& r : records(payload)) {
    if (r.payload.size() >= kMinChildren) f(r.payload);
  }
}

std::uint64_t identifier(Bytes payload, std::uint64_t current) {
  for (const Record& r : records(payload)) {
    if (r.tag != 1500) continue;
    if (auto id = tlv::first_child(r.payload, 1502)) current = tlv::read_int(id->payload);
  }
  return current;
}

SkpMaterial read_material_record(Bytes payload, const MaterialEntries& entries, bool load_textures) {
  std::string name;
  for (const Record& r : records(payload)) {
    if (r.tag == 13004) name = tlv::read_text(r.payload);
  }
  return materials::read_material(identifier(payload, 0), name, entries, load_textures);
}

SkpTag read_tag(Bytes payload) {
  SkpTag tag;
  tag.id = identifier(payload, 0);
  for (const Record& r : records(payload)) {
    switch (r.tag) {
      case 15501: tag.name = tlv::read_text(r.payload); break;
      case 15502: tag.hidden = tlv::read_flag(r.payload); break;
      case 15505: tag.folder = tlv::read_int(r.payload); break;
      default: break;
    }
  }
  return tag;
}

void read_tags(Bytes payload, SkpModel& model) {
  each_container(payload, [&](Bytes x) {
    for (const Record& r : records(x)) {
      if (r.payload.size() < kMinChildren) continue;
      if (r.tag == 15001) {
        each_child(r.payload, 15500, [&](Bytes t) { model.tags.push_back(read_tag(t)); });
      } else if (r.tag == 15003) {
        each_child(r.payload, 16000, [&](Bytes f) { tlv::read_tag_folder(f, model.tag_folders); });
      }
    }
  });
}

std::optional<SkpCamera> read_scene(Bytes payload) {
  std::string name;
  if (auto r = tlv::first_child(payload, 29011)) name = tlv::read_text(r->payload);
  auto holder = tlv::first_child(payload, 29002);
  if (!holder) return std::nullopt;
  auto camera_record = tlv::first_child(holder->payload, 13500);
  if (!camera_record) return std::nullopt;
  auto camera = read_camera(camera_record->payload, std::move(name));
  if (!camera) return std::nullopt;
  if (auto hidden = tlv::first_child(payload, 29008)) camera->hidden_tags = tlv::read_int_list(hidden->payload);
  return camera;
}

util::Error over_budget(const LoadBudget& budget) {
  constexpr std::string_view reason =
      i18n::key("mô hình cần hơn {} MiB bộ nhớ cho các đối tượng, quá giới hạn theo kích thước model.dat");
  const std::uint64_t limit_mib = (budget.limit() + (1U << 20) - 1) >> 20;
  return model_dat_missing_error(util::Error(i18n::format(i18n::tr(reason), limit_mib)));
}

ModelIds model_ids(const SkpModel& model) {
  ModelIds ids;
  for (std::size_t i = 0; i < model.materials.size(); ++i) {
    ids.materials[model.materials[i].id] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < model.tags.size(); ++i) ids.tags[model.tags[i].id] = static_cast<std::uint32_t>(i);
  return ids;
}

}  // namespace

std::optional<SkpCamera> read_camera(Bytes payload, std::string name) {
  SkpCamera camera;
  auto vector = [&](std::uint16_t tag, glm::dvec3& out) {
    auto r = tlv::first_child(payload, tag);
    if (!r || r->payload.size() < 24) return false;
    out = tlv::read_triple(r->payload);
    return true;
  };
  if (!vector(13501, camera.eye) || !vector(13502, camera.target) || !vector(13503, camera.up)) {
    return std::nullopt;
  }
  if (auto r = tlv::first_child(payload, 13506)) camera.perspective = tlv::read_flag(r->payload);
  double fov = 35.0;
  if (auto r = tlv::first_child(payload, 13508)) fov = r->payload.size() >= 8 ? tlv::read_f64(r->payload) : 0.0;
  camera.fov_deg = (fov > 1.0 && fov < 170.0) ? fov : 35.0;  // NaN fails both tests
  camera.name = std::move(name);
  return camera;
}

DefinitionDraft read_definition(Bytes payload, LoadBudget* budget, const ModelIds* ids) {
  DefinitionDraft draft;
  for (const Record& r : records(payload)) {
    if (r.tag == 5000) {
      if (auto header = tlv::first_child(r.payload, 2000)) {
        draft.definition.id = tlv::read_entity_header(header->payload).id;
      }
      read_entity_list(r.payload, draft, budget, ids);
    } else if (r.tag == 5502) {
      draft.definition.name = tlv::read_text(r.payload);
    }
  }
  return draft;
}

void assemble_definitions(std::vector<DefinitionDraft> drafts, SkpModel& model) {
  const ModelIds ids = model_ids(model);
  std::unordered_map<std::uint64_t, std::uint32_t> definition_ids;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (drafts[i].definition.id != 0) definition_ids[drafts[i].definition.id] = static_cast<std::uint32_t>(i);
  }

  // Instances first, in order: placing a definition through a kind-2 list
  // marks it, whichever definition holds the instance.
  for (DefinitionDraft& draft : drafts) {
    auto& instances = draft.definition.instances;
    instances.reserve(draft.instances.size());
    for (InstanceDraft& d : draft.instances) {
      auto it = definition_ids.find(d.definition);
      if (it == definition_ids.end()) continue;
      SkpInstance instance = std::move(d.instance);
      instance.definition = it->second;
      instance.material = ModelIds::find(ids.materials, d.material);
      instance.tag = ModelIds::find(ids.tags, d.tag);
      instance.paint.reset();
      if (instance.kind == InstanceKind::Wrapped8000) drafts[it->second].definition.placed_wrapped_8000 = true;
      instances.push_back(std::move(instance));
    }
    draft.instances.clear();
    draft.instances.shrink_to_fit();
  }

  // Faces read without the model's identifiers: independent per definition.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, drafts.size()), [&](const auto& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      DefinitionDraft& draft = drafts[i];
      if (draft.face_refs.empty()) continue;
      auto& faces = draft.definition.faces;
      for (std::size_t f = 0; f < faces.size(); ++f) {
        const FaceRefs& refs = draft.face_refs[f];
        faces[f].front_material = ModelIds::find(ids.materials, refs.front_material);
        faces[f].back_material = ModelIds::find(ids.materials, refs.back_material);
        faces[f].tag = ModelIds::find(ids.tags, refs.tag);
      }
      draft.face_refs = {};
    }
  });

  model.definitions.clear();
  model.definitions.reserve(drafts.size());
  model.face_count = model.edge_count = model.vertex_count = model.instance_count = 0;
  for (DefinitionDraft& draft : drafts) {
    const SkpDefinition& d = draft.definition;
    model.face_count += d.faces.size();
    model.edge_count += d.edges.size();
    model.vertex_count += d.vertices.size();
    model.instance_count += d.instances.size();
    model.definitions.push_back(std::make_shared<const SkpDefinition>(std::move(draft.definition)));
  }
  model.definition_count = model.definitions.size();
  model.root = static_cast<std::uint32_t>(model.definitions.size() - 1);
}

namespace {

// What the children of the root record give besides the definitions.
struct TopRecords {
  std::optional<Bytes> root_list;
  std::vector<Bytes> material_records;
};

// One child of the root record, the definitions (505) excepted.
void read_top_record(const Record& r, SkpModel& model, TopRecords& top) {
  switch (r.tag) {
    case 502: {
      auto list = tlv::first_child(r.payload, 5000);
      top.root_list = list ? std::optional(list->payload) : std::nullopt;
      break;
    }
    case 503:
      each_container(r.payload, [&](Bytes x) {
        for (const Record& c : records(x)) {
          if (c.tag != 12501 || c.payload.size() < kMinChildren) continue;
          each_child(c.payload, 13000, [&](Bytes m) { top.material_records.push_back(m); });
        }
      });
      break;
    case 504: read_tags(r.payload, model); break;
    case 506:
      if (auto c = tlv::first_child(r.payload, 13500)) {
        if (auto camera = read_camera(c->payload, kCurrentCameraName)) model.camera = std::move(camera);
      }
      break;
    case 507:
      if (auto colours = tlv::first_child(r.payload, 29500)) {
        auto colour = [&](std::uint16_t tag, Rgb& out) {
          auto c = tlv::first_child(colours->payload, tag);
          if (c && c->payload.size() >= 3) out = Rgb(c->payload[0], c->payload[1], c->payload[2]);
        };
        colour(29532, model.front_color);
        colour(29533, model.back_color);
      }
      break;
    case 519:
      each_container(r.payload, [&](Bytes x) {
        each_container(x, [&](Bytes y) {
          each_child(y, 29000, [&](Bytes s) {
            if (auto scene = read_scene(s)) model.scenes.push_back(std::move(*scene));
          });
        });
      });
      break;
    default: break;
  }
}

// The tags are read and the materials' identifiers are known before the
// materials are built, so every face is resolved as it is read.
ModelIds top_ids(const SkpModel& model, const TopRecords& top) {
  ModelIds ids = model_ids(model);
  for (std::size_t i = 0; i < top.material_records.size(); ++i) {
    ids.materials[identifier(top.material_records[i], 0)] = static_cast<std::uint32_t>(i);
  }
  return ids;
}

// Reads the root list (the last draft) and builds the materials, one task
// each so that a large texture decodes beside the others, while
// `definitions` (work on the other drafts, run on the same pool) goes on;
// then assembles the model from the drafts, which it empties.
template <typename Definitions>
util::Result<SkpModel> complete_model(SkpModel model, const TopRecords& top, std::vector<DefinitionDraft>& drafts,
                                      LoadBudget& budget, const ModelIds& ids, Definitions&& definitions,
                                      const MaterialEntries& entries, std::string version, bool load_textures) {
  DefinitionDraft& root_draft = drafts.back();
  tbb::task_group work;
  if (top.root_list) {
    work.run([&] {
      if (!budget.exceeded()) read_entity_list(*top.root_list, root_draft, &budget, &ids);
    });
  }
  work.run(definitions);
  model.materials.resize(top.material_records.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, top.material_records.size(), 1), [&](const auto& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      if (budget.stop_requested()) return;  // a large texture's decode is the step worth skipping
      model.materials[i] = read_material_record(top.material_records[i], entries, load_textures);
    }
  });
  work.wait();
  root_draft.definition.name = kRootDefinitionName;
  root_draft.definition.id = 0;
  if (budget.exceeded()) return over_budget(budget);

  assemble_definitions(std::move(drafts), model);
  model.version = std::move(version);
  return model;
}

// A definition record's bytes, in memory kept from one record to the next.
struct Piece {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
  DefinitionDraft* draft = nullptr;
};

// Walks the record tree as it inflates, down to the definitions: each one
// is inflated into a piece of its own and read on the pool while the
// stream goes on. The other children of the root record are small and are
// kept whole.
class TreeStream {
 public:
  TreeStream(zip::EntryStream& stream, LoadBudget& budget) : stream_(stream), budget_(budget) {
    levels_.push_back({stream.size(), Level::Top});
  }

  // The next definition inflated into `piece`, with its draft; false at the
  // end of the definitions or of the root record, or on any fault.
  bool next(Piece& piece) {
    while (!levels_.empty() && !failed_) {
      // Stopped: the walk ends as if the stream had failed, between records.
      if (budget_.stop_requested()) return fail();
      const Frame frame = levels_.back();
      const std::uint64_t at = stream_.position();
      std::uint8_t header[tlv::kHeaderSize];
      // Fewer bytes than a header, or a record running past its container:
      // the container's records end there.
      if (frame.end - at < tlv::kHeaderSize) {
        leave(frame);
        continue;
      }
      if (!stream_.read(header, sizeof header)) return fail();
      const auto tag = static_cast<std::uint16_t>(header[0] | header[1] << 8);
      const std::uint64_t length = std::uint64_t{header[2]} | std::uint64_t{header[3]} << 8 |
                                   std::uint64_t{header[4]} << 16 | std::uint64_t{header[5]} << 24;
      if (length > frame.end - at - tlv::kHeaderSize) {
        leave(frame);
        continue;
      }
      const std::uint64_t end = at + tlv::kHeaderSize + length;
      switch (frame.level) {
        case Level::Top:
          if (tag == 500) {
            levels_.push_back({end, Level::Root});
          } else if (!stream_.skip(length)) {
            return fail();
          }
          break;
        case Level::Root:
          if (tag == 505) {
            levels_.push_back({end, Level::Definitions});
          } else if (!keep(tag, length)) {
            return fail();
          }
          break;
        case Level::Definitions:
        case Level::Lists:
          if (tag == (frame.level == Level::Definitions ? 6000 : 6001) && length >= tlv::kHeaderSize) {
            levels_.push_back({end, frame.level == Level::Definitions ? Level::Lists : Level::List});
          } else if (!stream_.skip(length)) {
            return fail();
          }
          break;
        case Level::List:
          if (tag == 5500 && budget_.charge(kDefinitionCost)) {
            if (!started_) start();
            if (!read_piece(piece, static_cast<std::size_t>(length))) return fail();
            piece.draft = &drafts_.emplace_back();
            return true;
          }
          if (!stream_.skip(length)) return fail();
          break;
      }
    }
    return false;
  }

  // Whether the walk read the whole tree as the whole-buffer reader would:
  // the root record was found, and the materials and tags all came before
  // the first definition (the definitions were read with their indices).
  bool complete() const { return !failed_ && found_root_ && !late_ids_; }
  SkpModel& model() { return model_; }
  TopRecords& top() { return top_; }
  // Fixed from the first definition on; a model without any has them once
  // the walk is over.
  const ModelIds& ids() {
    if (!started_) start();
    return ids_;
  }
  std::deque<DefinitionDraft>& drafts() { return drafts_; }

 private:
  enum class Level { Top, Root, Definitions, Lists, List };
  struct Frame {
    std::uint64_t end;  // stream position where the container ends
    Level level;
  };

  bool fail() {
    failed_ = true;
    return false;
  }

  // Leaves a container whose records ended: its remaining bytes are passed
  // over. The root record is the last one read.
  void leave(const Frame& frame) {
    if (!stream_.skip(frame.end - stream_.position())) {
      fail();
      return;
    }
    levels_.pop_back();
    if (frame.level == Level::Root) {
      found_root_ = true;
      levels_.clear();
    }
  }

  bool keep(std::uint16_t tag, std::uint64_t length) {
    if (length > std::numeric_limits<std::size_t>::max()) return false;
    std::vector<std::uint8_t>& bytes = kept_.emplace_back(static_cast<std::size_t>(length));
    if (!stream_.read(bytes.data(), bytes.size())) return false;
    // Identifiers the definitions already read could not see.
    if (started_ && (tag == 503 || tag == 504)) {
      late_ids_ = true;
      return false;
    }
    read_top_record(Record{tag, Bytes(bytes)}, model_, top_);
    return true;
  }

  void start() {
    ids_ = top_ids(model_, top_);
    started_ = true;
  }

  bool read_piece(Piece& piece, std::size_t length) {
    if (length > piece.capacity) {
      piece.bytes.reset(new (std::nothrow) std::uint8_t[length]);
      piece.capacity = piece.bytes ? length : 0;
      if (!piece.bytes) return false;
    }
    piece.size = length;
    return stream_.read(piece.bytes.get(), length);
  }

  zip::EntryStream& stream_;
  LoadBudget& budget_;
  std::vector<Frame> levels_;
  std::deque<std::vector<std::uint8_t>> kept_;  // the root's other children, which `top_` points into
  std::deque<DefinitionDraft> drafts_;  // never moved while the pool fills them
  SkpModel model_;
  TopRecords top_;
  ModelIds ids_;
  bool started_ = false;
  bool found_root_ = false;
  bool late_ids_ = false;
  bool failed_ = false;
};

}  // namespace

util::Result<SkpModel> read_model_dat(Bytes model_dat, const MaterialEntries& entries, std::string version,
                                      bool load_textures, const std::atomic<bool>* stop) {
  std::optional<Bytes> root;
  for (const Record& r : records(model_dat)) {
    if (r.tag == 500) {
      root = r.payload;
      break;
    }
  }
  if (!root) return util::Error(std::string(i18n::tr(kMissingRootMessage)));

  SkpModel model;
  LoadBudget budget = LoadBudget::for_record_tree(model_dat.size());
  budget.stop_on(stop);
  TopRecords top;
  std::vector<Bytes> definition_records;
  for (const Record& r : records(*root)) {
    if (r.tag != 505) {
      read_top_record(r, model, top);
      continue;
    }
    for (const Record& a : records(r.payload)) {
      if (a.tag != 6000 || a.payload.size() < kMinChildren) continue;
      for (const Record& b : records(a.payload)) {
        if (b.tag != 6001 || b.payload.size() < kMinChildren) continue;
        each_child(b.payload, 5500, [&](Bytes d) {
          if (budget.charge(kDefinitionCost)) definition_records.push_back(d);
        });
      }
    }
  }

  // The definitions hold almost all geometry: one task per record on the
  // pool, results in file order whatever order the tasks finish in.
  if (budget.exceeded()) return over_budget(budget);
  const ModelIds ids = top_ids(model, top);
  std::vector<DefinitionDraft> drafts(definition_records.size() + 1);
  const auto definitions = [&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, definition_records.size(), 1), [&](const auto& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        if (!budget.exceeded()) drafts[i] = read_definition(definition_records[i], &budget, &ids);
      }
    });
  };
  return complete_model(std::move(model), top, drafts, budget, ids, definitions, entries,
                        std::move(version), load_textures);
}

std::optional<SkpModel> read_model_stream(zip::EntryStream& stream, const MaterialEntries& entries,
                                          std::string version, bool load_textures, const std::atomic<bool>* stop) {
  LoadBudget budget = LoadBudget::for_record_tree(stream.size());
  budget.stop_on(stop);
  TreeStream tree(stream, budget);
  // A few definitions in flight per thread: the stream inflates the next
  // ones while the pool reads those before.
  const std::size_t in_flight = 2 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()) + 2;
  std::vector<Piece> pieces(in_flight);
  std::vector<Piece*> free_pieces;
  for (Piece& p : pieces) free_pieces.push_back(&p);
  std::mutex free_mutex;
  // Inflating is one stream, in file order; reading the definitions is not.
  const auto inflate_next = [&](tbb::flow_control& fc) -> Piece* {
    Piece* piece = nullptr;
    {
      const std::lock_guard lock(free_mutex);
      piece = free_pieces.back();  // never empty: one piece per definition in flight
      free_pieces.pop_back();
    }
    if (tree.next(*piece)) return piece;
    const std::lock_guard lock(free_mutex);
    free_pieces.push_back(piece);
    fc.stop();
    return nullptr;
  };
  const auto read_piece = [&](Piece* piece) {
    if (!budget.exceeded()) {
      *piece->draft = read_definition(Bytes(piece->bytes.get(), piece->size), &budget, &tree.ids());
    }
    const std::lock_guard lock(free_mutex);
    free_pieces.push_back(piece);
  };
  tbb::parallel_pipeline(in_flight,
                         tbb::make_filter<void, Piece*>(tbb::filter_mode::serial_in_order, inflate_next) &
                             tbb::make_filter<Piece*, void>(tbb::filter_mode::parallel, read_piece));
  pieces.clear();
  // Anything the walk could not settle (a damaged or short stream, a wrong
  // CRC, no root record, identifiers after the definitions, the budget
  // spent) is left to the whole-buffer reader, which reports it.
  if (!tree.complete() || !stream.finish() || budget.exceeded()) return std::nullopt;
  std::vector<DefinitionDraft> drafts(std::make_move_iterator(tree.drafts().begin()),
                                      std::make_move_iterator(tree.drafts().end()));
  drafts.emplace_back();  // the root list's
  const ModelIds& ids = tree.ids();
  auto model = complete_model(std::move(tree.model()), tree.top(), drafts, budget, ids, [] {}, entries,
                              std::move(version), load_textures);
  if (!model.ok()) return std::nullopt;
  return std::move(*model);
}

}  // namespace tarnis::skp
