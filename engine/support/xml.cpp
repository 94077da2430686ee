#include "engine/support/xml.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"

XML::~XML() { free(m_text); }

bool XML::ParseInPlace(char* text) {
  if (text == nullptr) return false;
  if (text != m_text) free(m_text);
  m_text = text;
  try {
    // Default flags: entity references decoded in place, whitespace kept,
    // comments, declarations and processing instructions dropped, closing
    // tags not checked against their opening tags.
    m_document.parse<rapidxml::parse_default>(m_text);
  } catch (const rapidxml::parse_error& error) {
    // A half-built tree must never be walked.
    m_document.clear();
    PLOG_ERROR("Cannot parse XML: %s.", error.what());
    return false;
  } catch (const std::bad_alloc&) {
    m_document.clear();
    PLOG_ERROR("Cannot parse XML: %s.", "out of memory");
    return false;
  }
  return true;
}

bool XML::Parse(const char* text) {
  if (text == nullptr) return false;
  size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(malloc(size));
  if (copy == nullptr) {
    PLOG_ERROR("Cannot parse XML: %s.", "out of memory");
    return false;
  }
  memcpy(copy, text, size);
  return ParseInPlace(copy);
}

bool XML::ParseFile(const char* path) {
  FILE* file = POpenFile(path);
  char* text = nullptr;
  if (file != nullptr) {
    int64_t size = PGetFileSize(file);
    if (size >= 0 && static_cast<uint64_t>(size) < SIZE_MAX) {
      text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    }
    if (text != nullptr) {
      if (PReadFile(file, text, static_cast<size_t>(size)) == static_cast<size_t>(size)) {
        text[size] = '\0';
      } else {
        free(text);
        text = nullptr;
      }
    }
    fclose(file);
  }
  if (text == nullptr) {
    PLOG_ERROR("Cannot parse XML from file '%s': unable to read file.", path);
    return false;
  }
  return ParseInPlace(text);
}

namespace {

struct DevicePrefix {
  const char* prefix;
  size_t length;
  int32_t device;
  bool counts;  // whether the name counts on `device` (else everywhere but there)
};

constexpr DevicePrefix kDevicePrefixes[] = {
    {"pc:", 3, 0, true},           {"not_pc:", 7, 0, false}, {"tablet:", 7, 1, true},
    {"not_tablet:", 11, 1, false}, {"phone:", 6, 2, true},   {"not_phone:", 10, 2, false},
};

}  // namespace

const char* ApplyDeviceFilter(const char* name, int32_t deviceType) {
  for (const DevicePrefix& entry : kDevicePrefixes) {
    if (strncmp(name, entry.prefix, entry.length) != 0) continue;
    bool onDevice = deviceType == entry.device;
    return onDevice == entry.counts ? name + entry.length : "SKIP_THIS";
  }
  return name;
}

const char* ApplyDeviceFilter(const char* name) {
  return ApplyDeviceFilter(name, PGetDeviceType());
}

// RapidXML answers "" for a node without a name, never null.
const char* XMLNodeName(const XMLNode* node) { return ApplyDeviceFilter(node->name()); }

bool XMLNodeNameIs(const XMLNode* node, const char* name) {
  return strcmp(XMLNodeName(node), name) == 0;
}

const char* XMLAttrName(const XMLAttribute* attribute) {
  return ApplyDeviceFilter(attribute->name());
}

bool XMLAttrNameIs(const XMLAttribute* attribute, const char* name) {
  return strcmp(XMLAttrName(attribute), name) == 0;
}

const char* XMLFindAttribute(const XMLNode* node, const char* name, size_t* size) {
  for (const XMLAttribute* a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
    if (!XMLAttrNameIs(a, name)) continue;
    if (size != nullptr) *size = a->value_size();
    return a->value();
  }
  return nullptr;
}
