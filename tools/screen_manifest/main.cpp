// screen_manifest: checks screen descriptions against their manifests and
// fills in placeholders for what is missing.
//
//   screen_manifest check <manifest.txt> <screen folder>
//   screen_manifest fill <manifest.txt> <screen folder>
//
// "check" prints one line per missing entity or state and exits 1 when there
// is one (atlases are checked by the test over the built package). "fill"
// rewrites the description with a placeholder for each missing entity and
// state and prints what it added.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/screen_manifest/screen_manifest.h"

namespace {

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[1]) != "check" && std::string(argv[1]) != "fill")) {
    std::cerr << "usage: screen_manifest check|fill <manifest.txt> <screen folder>\n";
    return 2;
  }
  std::string manifestText;
  if (!ReadText(argv[2], &manifestText)) {
    std::cerr << "screen_manifest: cannot read " << argv[2] << "\n";
    return 2;
  }
  Manifest manifest;
  std::string error;
  if (!ParseManifest(manifestText, &manifest, &error)) {
    std::cerr << argv[2] << ": " << error << "\n";
    return 2;
  }
  std::string folder = argv[3];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string path = folder + manifest.screen;
  std::string description;
  if (!ReadText(path, &description)) {
    std::cerr << "screen_manifest: cannot read " << path << "\n";
    return 2;
  }
  AtlasLookup any{[](const std::string&) { return true; },
                  [](const std::string&, const std::string&) { return true; }};
  if (std::string(argv[1]) == "check") {
    std::vector<std::string> problems = CheckScreen(manifest, description, any);
    for (const std::string& problem : problems) std::cout << problem << "\n";
    return problems.empty() ? 0 : 1;
  }
  std::vector<std::string> added;
  std::string filled = FillScreen(manifest, description, &added);
  if (added.empty()) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << filled;
  out.close();
  if (!out) {
    std::cerr << "screen_manifest: cannot write " << path << "\n";
    return 1;
  }
  for (const std::string& what : added) std::cout << "added " << what << "\n";
  return 0;
}
