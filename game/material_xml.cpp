#include "game/material_xml.h"

#include <cstdlib>
#include <cstring>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"

namespace material_xml {

bool ParseFile(XML* xml, Package* package, const char* fileName) {
  if (!package->Exists(fileName)) {
    PLOG_ERROR("File '%s' not found in package '%s'.", fileName, package->GetName().c_str());
    return false;
  }
  return xml->Parse(package, fileName);
}

XMLNode* Root(XML* xml, const char* name) {
  XMLNode* root = xml->GetRoot();
  return root != nullptr && XMLNodeNameIs(root, name) ? root : nullptr;
}

void ReadColor(const char* text, float* components, int count) {
  const char* at = text;
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    float value = strtof(at, &end);
    if (end == at) {
      components[i] = 0.0f;
      break;
    }
    components[i] = value;
    at = end;
  }
  for (int i = 0; i < count; ++i) components[i] *= 0.003921569f;
}

void SplitWhitespace(const char* text, std::vector<std::string>* words) {
  words->clear();
  const char* at = text;
  for (;;) {
    at = SkipWhitespace(at);
    if (*at == '\0') return;
    const char* start = at;
    while (!IsWhitespaceOrEnd(*at)) ++at;
    words->emplace_back(start, at);
  }
}

const char* Text(const XMLNode* element) { return element->value(); }

namespace {

bool Counts(const XMLNode* node) {
  return node->type() == rapidxml::node_element && strcmp(XMLNodeName(node), "SKIP_THIS") != 0;
}

}  // namespace

XMLNode* FirstElement(XMLNode* parent) {
  XMLNode* node = parent->first_node();
  while (node != nullptr && !Counts(node)) node = node->next_sibling();
  return node;
}

XMLNode* NextElement(XMLNode* element) {
  XMLNode* node = element->next_sibling();
  while (node != nullptr && !Counts(node)) node = node->next_sibling();
  return node;
}

}  // namespace material_xml
