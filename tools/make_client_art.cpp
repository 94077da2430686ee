// make_client_art: draws the client's generated pictures as PNG files.
//
//   make_client_art <output folder> [<folder of the play material>]
//
// With the play material's folder it also draws the atlases (each a picture
// and its description) whose slots follow the play material.
//
// Every picture is built from a few shapes (gradients, layered ridges, discs,
// polygons, glows) in the one palette of tools/client_art/art.h, so the
// screens stay consistent without authored art files in the tree. Each group
// of pictures is a step in its own file under tools/client_art. The data
// build packs the results.
#include <map>
#include <string>

#include "tools/client_art/art.h"

namespace client_art {
namespace {

struct Step {
  ArtStep step;
  bool needsMaterial;
};

std::map<std::string, Step>& Steps() {
  static std::map<std::string, Step> steps;
  return steps;
}

}  // namespace

bool RegisterArtStep(const char* name, ArtStep step, bool needsMaterial) {
  Steps()[name] = {step, needsMaterial};
  return true;
}

}  // namespace client_art

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: make_client_art <output folder> [<folder of the play material>]\n");
    return 2;
  }
  client_art::ArtContext context;
  context.folder = argv[1];
  if (!context.folder.empty() && context.folder.back() != '/') context.folder += '/';
  if (argc == 3) {
    context.material = argv[2];
    if (!context.material.empty() && context.material.back() != '/') context.material += '/';
  }
  for (const auto& [name, step] : client_art::Steps()) {
    if (step.needsMaterial && context.material.empty()) continue;
    if (!step.step(context)) {
      fprintf(stderr, "make_client_art: step %s cannot write its pictures in %s\n", name.c_str(),
              context.folder.c_str());
      return 1;
    }
  }
  return 0;
}
