// The show's rebuild after an edit: asked for here, started by the frame
// driver on the "rebuild" worker when none runs, installed by poll_jobs. An
// edit of materials alone skips the build: the edited model is made again
// and only its materials go to the renderer.
#include <memory>
#include <utility>

#include "app/work/documents.hpp"
#include "app/work/jobs_workers.hpp"
#include "edits/edits.hpp"

namespace tarnis::app {

void Documents::request_rebuild() {
  ++work_.rebuild_generation;
  work_.rebuild_requested = true;
}

void Documents::start_rebuild_when_wanted() {
  if (!work_.rebuild_requested || work_.rebuild_running) return;
  work_.rebuild_requested = false;
  session::Session& s = session();
  if (!s.model) return;
  work_.rebuild_running = true;
  ++work_.rebuild_generation;
  const bool edits_unchanged = work_.last_rebuild_edits && *work_.last_rebuild_edits == s.project.edits;
  work_.last_rebuild_edits = s.project.edits;
  start_rebuild_job(edits_unchanged);
}

void Documents::start_rebuild_job(bool edits_unchanged) {
  session::Session& s = session();
  if (!s.source_model) {
    work_.rebuild_running = false;
    return;
  }
  std::shared_ptr<const skp::SkpModel> ready = edits_unchanged ? s.model : nullptr;
  spawn_rebuild(context_.jobs(), context_.job_tx(), std::move(ready), s.source_model, s.project, work_.rebuild_generation);
}

void Documents::apply_material_edits() {
  session::Session& s = session();
  s.project.edits.prune();
  if (!s.source_model) return;
  // Materials are uploaded again; the scene's geometry stays as it is.
  s.set_model(edits::apply(s.source_model, s.project.edits));
  // Recorded only once applied: the next rebuild reuses the current model
  // when the edits still equal these.
  work_.last_rebuild_edits = s.project.edits;
}

}  // namespace tarnis::app
