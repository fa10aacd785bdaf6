#pragma once
// Small model helpers shared by the object editor's tests and benchmarks:
// finding a top-level object of the sample stage by name, and a tiny model
// of one group with many parts.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "app/app.hpp"
#include "skp/model.hpp"

namespace tarnis::test {

// The top-level instance of `model` called `name`, or null.
inline const skp::SkpInstance* root_instance(const skp::SkpModel& model, std::string_view name) {
  for (const skp::SkpInstance& instance : model.root_definition().instances)
    if (instance.name == name) return &instance;
  return nullptr;
}

// The path of the unedited model's top-level object called `name`; a test
// failure and an empty path when there is none.
inline project::ObjectPath object_named(const app::App& app, std::string_view name) {
  if (const skp::SkpInstance* i = root_instance(*app.session().source_model, name)) return {i->id};
  ADD_FAILURE() << "no object " << name;
  return {};
}

// A root holding one group "Nhóm" (id 1) of `children` parts "Phần" (ids 100...).
inline skp::SkpModel group_of(std::size_t children) {
  skp::SkpModel model;
  auto part = std::make_shared<skp::SkpDefinition>();
  part->name = "Phần";
  auto group = std::make_shared<skp::SkpDefinition>();
  group->name = "Nhóm";
  for (std::size_t i = 0; i < children; ++i) {
    skp::SkpInstance instance;
    instance.id = 100 + i;
    instance.definition = 0;
    group->instances.push_back(instance);
  }
  auto root = std::make_shared<skp::SkpDefinition>();
  root->name = skp::kRootDefinitionName;
  skp::SkpInstance placed;
  placed.id = 1;
  placed.definition = 1;
  root->instances.push_back(placed);
  model.definitions = {part, group, root};
  model.root = 2;
  return model;
}

}  // namespace tarnis::test
