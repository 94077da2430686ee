/*
 * Turns manifest text into entries, then compares them with a screen description or adds to it.
 * ParseManifest comes first, as the other two functions take the manifest it fills. CheckScreen
 * and FillScreen each parse the description into a rapidxml tree, take its layers as starting
 * points and walk dotted paths with the same child lookup, so both agree on what counts as an
 * entity. CheckScreen only reads the tree and collects messages, while FillScreen grafts nodes
 * onto it and prints the whole tree back to text.
 */
#include "tools/screen_manifest/screen_manifest.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <rapidxml/rapidxml.hpp>
#include <sstream>

namespace {

using Node = rapidxml::xml_node<char>;
using Document = rapidxml::xml_document<char>;

bool IsElement(Node* node) { return node && node->type() == rapidxml::node_element; }

// An element without a name attribute yields an empty string, so callers need no null check.
std::string NameOf(Node* element) {
  rapidxml::xml_attribute<char>* name = element->first_attribute("name");
  return name ? std::string(name->value(), name->value_size()) : "";
}

// The direct child entity of `element` with that name: entity elements are
// the layer's own children and those in a <children> section.
Node* FindChildEntity(Node* element, const std::string& name) {
  for (Node* child = element->first_node(); child; child = child->next_sibling()) {
    if (!IsElement(child)) continue;
    // A <children> section adds no path level: its elements are searched as if they stood directly
    // under the parent. Entities nested deeper are not searched, so each path part goes down
    // exactly one entity.
    if (strcmp(child->name(), "children") == 0) {
      if (Node* found = FindChildEntity(child, name)) return found;
      continue;
    }
    // These sections hold data of the entity, so a name attribute on one of them must not match a
    // path part.
    if (strcmp(child->name(), "values") == 0 || strcmp(child->name(), "states") == 0 ||
        strcmp(child->name(), "text") == 0) {
      continue;
    }
    if (NameOf(child) == name) return child;
  }
  return nullptr;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '.')) parts.push_back(part);
  return parts;
}

// The roots that paths start from: a screen's layers, or the root element of
// an entity file (loaded with Entity::LoadFromFile), whose paths start below it.
std::vector<Node*> Layers(Document& document) {
  std::vector<Node*> layers;
  Node* scene = document.first_node("scene");
  // Without a <scene>, the first top-level element serves as the only layer. The loop steps over
  // comments, which are nodes too because Parse keeps them.
  if (!scene) {
    Node* root = document.first_node();
    while (root && !IsElement(root)) root = root->next_sibling();
    if (root) layers.push_back(root);
    return layers;
  }
  for (Node* layer = scene->first_node("layer"); layer; layer = layer->next_sibling("layer")) {
    layers.push_back(layer);
  }
  return layers;
}

// The entity at `path` in the first layer that has it.
Node* FindEntity(const std::vector<Node*>& layers, const std::string& path) {
  for (Node* layer : layers) {
    Node* node = layer;
    for (const std::string& part : Split(path)) {
      // Once a part is not found, node stays null for the remaining parts, and the search starts
      // over from the full path in the next layer. A partial match in one layer is never continued
      // in another.
      node = node ? FindChildEntity(node, part) : nullptr;
    }
    if (node) return node;
  }
  return nullptr;
}

bool HasState(Node* entity, const std::string& state) {
  // An entity may have several <states> sections, and a state in any of them counts.
  for (Node* states = entity->first_node("states"); states;
       states = states->next_sibling("states")) {
    for (Node* s = states->first_node("state"); s; s = s->next_sibling("state")) {
      if (NameOf(s) == state) return true;
    }
  }
  return false;
}

// The parser has already decoded entities in the values, so they must be encoded again on output:
// "a & b" becomes "a &amp; b". Double quotes matter only in attributes, which Print always wraps
// in double quotes.
std::string Escaped(const char* text, size_t size, bool attribute) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    char c = text[i];
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (attribute && c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// The document again, two spaces a level; an element with only text stays
// on one line.
void Print(Node* node, int depth, std::string* out) {
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  if (node->type() == rapidxml::node_comment) {
    *out += indent + "<!--" + std::string(node->value(), node->value_size()) + "-->\n";
    return;
  }
  if (node->type() != rapidxml::node_element) return;
  *out += indent + "<" + std::string(node->name(), node->name_size());
  for (auto* a = node->first_attribute(); a; a = a->next_attribute()) {
    *out += " " + std::string(a->name(), a->name_size()) + "=\"" +
            Escaped(a->value(), a->value_size(), true) + "\"";
  }
  // A comment counts as an element here, so an element holding just a comment is spread over
  // several lines and the comment is kept.
  bool hasElements = false;
  for (Node* child = node->first_node(); child; child = child->next_sibling()) {
    if (child->type() == rapidxml::node_element || child->type() == rapidxml::node_comment) {
      hasElements = true;
    }
  }
  if (!hasElements) {
    // rapidxml copies the first text of an element into the element's own value, so the text can
    // be read here without visiting the data node.
    if (node->value_size() == 0) {
      *out += "/>\n";
    } else {
      *out += ">" + Escaped(node->value(), node->value_size(), false) + "</" +
              std::string(node->name(), node->name_size()) + ">\n";
    }
    return;
  }
  *out += ">\n";
  for (Node* child = node->first_node(); child; child = child->next_sibling()) {
    Print(child, depth + 1, out);
  }
  *out += indent + "</" + std::string(node->name(), node->name_size()) + ">\n";
}

// rapidxml parses in place: it writes into `text`, and the nodes point into that buffer. The
// buffer must therefore end in a zero and outlive the document, which is why callers declare it
// first. Comment nodes are requested so that Print can write them back.
bool Parse(Document& document, std::vector<char>& text, std::string* error) {
  try {
    document.parse<rapidxml::parse_comment_nodes>(text.data());
  } catch (const rapidxml::parse_error& e) {
    *error = e.what();
    return false;
  }
  return true;
}

}  // namespace

bool ParseManifest(const std::string& text, Manifest* manifest, std::string* error) {
  std::stringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    ++number;
    // Without a '#', find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::stringstream words(line);
    std::string kind, path, extra, more;
    if (!(words >> kind)) continue;
    words >> path >> extra >> more;
    bool needsExtra = kind == "state" || kind == "slot";
    bool known =
        kind == "screen" || kind == "entity" || kind == "optional" || kind == "atlas" || needsExtra;
    // `more` catches a fourth word. So "slot items" fails for lack of a slot name and "atlas a b"
    // fails for one word too many, while "entity tip" passes because the type may be left out.
    if (!known || path.empty() || !more.empty() || (needsExtra && extra.empty()) ||
        (kind == "atlas" && !extra.empty())) {
      *error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
      return false;
    }
    // The screen line goes into the manifest's own fields, not into entries; if it is repeated,
    // the last one wins.
    if (kind == "screen") {
      manifest->screen = path;
      manifest->binder = extra;
    } else {
      manifest->entries.push_back({kind, path, extra, number});
    }
  }
  if (manifest->screen.empty()) {
    *error = "no 'screen' line";
    return false;
  }
  return true;
}

std::vector<std::string> CheckScreen(const Manifest& manifest, const std::string& description,
                                     const AtlasLookup& atlases) {
  std::vector<std::string> problems;
  std::vector<char> text(description.begin(), description.end());
  text.push_back('\0');
  Document document;
  std::string error;
  if (!Parse(document, text, &error)) {
    problems.push_back(manifest.screen + ": does not parse: " + error);
    return problems;
  }
  std::vector<Node*> layers = Layers(document);
  // The check goes on with no layers, so every required entity and state is then reported as
  // missing as well.
  if (layers.empty()) problems.push_back(manifest.screen + ": no <scene> with layers");
  std::string by = " (bound by " + manifest.binder + ")";
  for (const ManifestEntry& entry : manifest.entries) {
    if (entry.kind == "entity" || entry.kind == "optional" || entry.kind == "state") {
      Node* entity = FindEntity(layers, entry.path);
      if (!entity) {
        if (entry.kind != "optional") {
          problems.push_back(manifest.screen + ": missing entity '" + entry.path + "'" + by);
        }
        continue;
      }
      // `extra` means a state name for state entries and an element type for the others. A type is
      // compared only when given, and a present optional entity of the wrong type is still a
      // problem.
      if (entry.kind == "state") {
        if (!HasState(entity, entry.extra)) {
          problems.push_back(manifest.screen + ": entity '" + entry.path + "' lacks the state '" +
                             entry.extra + "'" + by);
        }
      } else if (!entry.extra.empty() && entity->name() != entry.extra) {
        problems.push_back(manifest.screen + ": entity '" + entry.path + "' is a '" +
                           entity->name() + "', not a '" + entry.extra + "'" + by);
      }
    } else if (entry.kind == "atlas") {
      // The callbacks are called only for atlas and slot entries, but must be set when the
      // manifest has those, since calling an empty std::function throws.
      if (!atlases.hasAtlas(entry.path)) {
        problems.push_back(manifest.screen + ": missing atlas '" + entry.path + "'" + by);
      }
    } else if (entry.kind == "slot") {
      if (!atlases.hasSlot(entry.path, entry.extra)) {
        problems.push_back(manifest.screen + ": missing slot '" + entry.extra + "' of atlas '" +
                           entry.path + "'" + by);
      }
    }
  }
  return problems;
}

std::string FillScreen(const Manifest& manifest, const std::string& description,
                       std::vector<std::string>* added) {
  std::vector<char> text(description.begin(), description.end());
  text.push_back('\0');
  Document document;
  std::string error;
  // On a parse failure the text comes back unchanged and `added` stays untouched, so the caller
  // sees nothing to write.
  if (!Parse(document, text, &error)) return description;
  std::vector<Node*> layers = Layers(document);
  if (layers.empty()) return description;

  // rapidxml nodes store pointers, not copies, so names and values are first copied into the
  // document's memory pool, which lives until the tree is printed.
  auto attribute = [&](Node* node, const char* name, const std::string& value) {
    node->append_attribute(document.allocate_attribute(document.allocate_string(name),
                                                       document.allocate_string(value.c_str())));
  };
  // A placeholder draws as a plain box so that it shows on screen.
  auto placeholder = [&](const std::string& type, const std::string& name) {
    std::string element = type.empty() ? "entity" : type;
    Node* node =
        document.allocate_node(rapidxml::node_element, document.allocate_string(element.c_str()));
    attribute(node, "name", name);
    if (element == "sprite") {
      attribute(node, "use_solid_color", "true");
      attribute(node, "use_atlas_size", "false");
      attribute(node, "size", "64 64");
    } else if (element == "text_area") {
      node->append_node(document.allocate_node(rapidxml::node_element, "text",
                                               document.allocate_string(name.c_str())));
    }
    return node;
  };
  // New entities go straight into a <layer> that has no nested layer; any other parent gets them
  // in its <children> section, created on demand. FindChildEntity looks in both places, so later
  // entries find what earlier ones added.
  auto childrenOf = [&](Node* parent) {
    if (parent->first_node("layer") == nullptr && strcmp(parent->name(), "layer") == 0)
      return parent;
    Node* children = parent->first_node("children");
    if (!children) {
      children = document.allocate_node(rapidxml::node_element, "children");
      parent->append_node(children);
    }
    return children;
  };

  for (const ManifestEntry& entry : manifest.entries) {
    if (entry.kind != "entity" && entry.kind != "state") continue;
    std::vector<std::string> parts = Split(entry.path);
    Node* node = layers[0];
    for (size_t i = 0; i < parts.size(); ++i) {
      Node* next = FindChildEntity(node, parts[i]);
      if (!next) {
        bool leaf = i + 1 == parts.size();
        next = placeholder(leaf && entry.kind == "entity" ? entry.extra : "", parts[i]);
        childrenOf(node)->append_node(next);
        std::string prefix;
        for (size_t j = 0; j <= i; ++j) prefix += (j ? "." : "") + parts[j];
        added->push_back(prefix);
      }
      node = next;
    }
    // The walk above leaves `node` at the end of the path, found or just created, so it is never
    // null here.
    if (entry.kind == "state" && !HasState(node, entry.extra)) {
      Node* states = node->first_node("states");
      if (!states) {
        states = document.allocate_node(rapidxml::node_element, "states");
        node->append_node(states);
      }
      Node* state = document.allocate_node(rapidxml::node_element, "state");
      attribute(state, "name", entry.extra);
      states->append_node(state);
      added->push_back(entry.path + " state " + entry.extra);
    }
  }
  std::string out;
  for (Node* node = document.first_node(); node; node = node->next_sibling()) Print(node, 0, &out);
  return out;
}
