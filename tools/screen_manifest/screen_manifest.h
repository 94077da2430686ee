// Screen manifests: what the code binds in a screen description.
//
// A manifest (data/client/manifests/<screen>.txt) lists, one per line, what
// the screen's code looks up by name and would stop on when it is missing:
//
//   screen loading_screen.xml LoadingScreen   the description and its binder
//   entity loading_box.copyright text_area    a required entity (type optional)
//   optional tip text_area                    looked up, may be absent
//   state fader fade_out                      a state the code enters
//   atlas loading_screen_generic              an atlas of the screen's package
//   slot items steel_sword                    a slot of an atlas
//
// "#" starts a comment. Paths are dotted entity names below a layer root; in
// an entity file (a description without <scene>, such as a combat log
// block) below its root element.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ManifestEntry {
  std::string kind;   // entity, optional, state, atlas, slot
  std::string path;   // entity path, or atlas name
  std::string extra;  // entity type, state name or slot name; may be empty
  int line = 0;
};

struct Manifest {
  std::string screen;  // description file name
  std::string binder;  // the class that binds it
  std::vector<ManifestEntry> entries;
};

// False with `error` set for a malformed manifest.
bool ParseManifest(const std::string& text, Manifest* manifest, std::string* error);

// Whether the package of the screen has an atlas or one of its slots.
struct AtlasLookup {
  std::function<bool(const std::string& atlas)> hasAtlas;
  std::function<bool(const std::string& atlas, const std::string& slot)> hasSlot;
};

// The problems of the description text against the manifest, each a line
// naming the screen, the missing path and its binder; empty when it fits.
std::vector<std::string> CheckScreen(const Manifest& manifest, const std::string& description,
                                     const AtlasLookup& atlases);

// The description with a placeholder for every missing required entity (and
// its missing parents) added to the first layer, or to the parent that
// exists; states the code enters are added as empty states. Atlases and
// slots are not made up. `added` gets the paths filled in.
std::string FillScreen(const Manifest& manifest, const std::string& description,
                       std::vector<std::string>* added);
