// Writes a SketchUp model whose show takes the program seconds to build on
// the interface thread: slow_model PATH [DEFINITIONS FACES COPIES].
// DEFINITIONS grids of about FACES quads, each placed COPIES times side by
// side, so the scene holds DEFINITIONS × FACES × COPIES faces while the file
// (and its read) stays small.

#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/skp_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: slow_model PATH [DEFINITIONS FACES COPIES]\n");
    return 2;
  }
  const int definitions = argc == 5 ? std::atoi(argv[2]) : 8;
  const int faces = argc == 5 ? std::atoi(argv[3]) : 20000;
  const int copies = argc == 5 ? std::atoi(argv[4]) : 40;
  try {
    using namespace tarnis;
    test::SkpSpec spec = test::grid_model(definitions, faces);
    // grid_model places each definition once at the origin; the copies
    // stand in rows beside it.
    for (int d = 0; d < definitions; ++d) {
      for (int c = 1; c < copies; ++c) {
        const glm::dvec3 at(c * 400.0, d * 400.0, 0.0);
        spec.root.place(static_cast<test::Index>(d), glm::translate(glm::dmat4(1.0), at));
      }
    }
    test::write_file(argv[1], test::write_skp(spec));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "slow_model: %s\n", e.what());
    return 1;
  }
  return 0;
}
