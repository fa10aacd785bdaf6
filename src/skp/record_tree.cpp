#include "skp/record_tree.hpp"

#include <cmath>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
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

util::Result<SkpModel> read_model_dat(Bytes model_dat, const MaterialEntries& entries, std::string version,
                                      bool load_textures) {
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
  std::optional<Bytes> root_list;
  std::vector<Bytes> material_records;
  std::vector<Bytes> definition_records;
  for (const Record& r : records(*root)) {
    switch (r.tag) {
      case 502: {
        auto list = tlv::first_child(r.payload, 5000);
        root_list = list ? std::optional(list->payload) : std::nullopt;
        break;
      }
      case 503:
        each_container(r.payload, [&](Bytes x) {
          for (const Record& c : records(x)) {
            if (c.tag != 12501 || c.payload.size() < kMinChildren) continue;
            each_child(c.payload, 13000, [&](Bytes m) { material_records.push_back(m); });
          }
        });
        break;
      case 504: read_tags(r.payload, model); break;
      case 505:
        for (const Record& a : records(r.payload)) {
          if (a.tag != 6000 || a.payload.size() < kMinChildren) continue;
          for (const Record& b : records(a.payload)) {
            if (b.tag != 6001 || b.payload.size() < kMinChildren) continue;
            each_child(b.payload, 5500, [&](Bytes d) {
              if (budget.charge(kDefinitionCost)) definition_records.push_back(d);
            });
          }
        }
        break;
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

  // The definitions hold almost all geometry: one task per record on the
  // pool, results in file order whatever order the tasks finish in. The root
  // list (often thousands of placed instances) is one more task beside them,
  // and the materials are built on the same pool, one task each, so that a
  // large texture decodes beside the others instead of after them.
  if (budget.exceeded()) return over_budget(budget);
  // The tags are read and the materials' identifiers are known before the
  // materials are built, so every face is resolved as it is read.
  ModelIds ids = model_ids(model);
  for (std::size_t i = 0; i < material_records.size(); ++i) {
    ids.materials[identifier(material_records[i], 0)] = static_cast<std::uint32_t>(i);
  }
  std::vector<DefinitionDraft> drafts(definition_records.size() + 1);
  DefinitionDraft& root_draft = drafts.back();
  tbb::task_group definitions;
  if (root_list) {
    definitions.run([&] {
      if (!budget.exceeded()) read_entity_list(*root_list, root_draft, &budget, &ids);
    });
  }
  definitions.run([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, definition_records.size(), 1), [&](const auto& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        if (!budget.exceeded()) drafts[i] = read_definition(definition_records[i], &budget, &ids);
      }
    });
  });
  model.materials.resize(material_records.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, material_records.size(), 1), [&](const auto& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      model.materials[i] = read_material_record(material_records[i], entries, load_textures);
    }
  });
  definitions.wait();
  root_draft.definition.name = kRootDefinitionName;
  root_draft.definition.id = 0;
  if (budget.exceeded()) return over_budget(budget);

  assemble_definitions(std::move(drafts), model);
  model.version = std::move(version);
  return model;
}

}  // namespace tarnis::skp
