#include "engine/support/xml.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"

XML::~XML() { free(m_text); }

namespace {

// Whether the elements of `text` nest deeper than `limit`. The parser
// descends once per level on the stack; a file of nothing but open tags would
// overflow it long before memory runs out. Comments, CDATA sections,
// declarations and quoted attribute values are skipped as the parser skips
// them, so their brackets do not count.
bool NestsDeeperThan(const char* text, size_t limit) {
  size_t depth = 0;
  const char* p = text;
  auto skipPast = [&p](const char* end) {
    const char* found = strstr(p, end);
    p = found ? found + strlen(end) : p + strlen(p);
  };
  while ((p = strchr(p, '<')) != nullptr) {
    if (strncmp(p, "<!--", 4) == 0) {
      skipPast("-->");
    } else if (strncmp(p, "<![CDATA[", 9) == 0) {
      skipPast("]]>");
    } else if (p[1] == '?') {
      skipPast("?>");
    } else if (p[1] == '!') {
      skipPast(">");
    } else if (p[1] == '/') {
      if (depth > 0) --depth;
      skipPast(">");
    } else {
      // An element's start tag: to its end, past quoted values.
      ++p;
      char quote = 0;
      while (*p != '\0' && (quote != 0 || *p != '>')) {
        if (quote != 0) {
          if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        }
        ++p;
      }
      const bool empty = *p == '>' && p[-1] == '/';
      if (*p == '>') ++p;
      if (!empty && ++depth > limit) return true;
    }
  }
  return false;
}

}  // namespace

bool XML::ParseInPlace(char* text) {
  if (text == nullptr) return false;
  if (text != m_text) free(m_text);
  m_text = text;
  if (NestsDeeperThan(m_text, kMaxDepth)) {
    m_document.clear();
    PLOG_ERROR("Cannot parse XML: elements nest deeper than %zu levels.", kMaxDepth);
    return false;
  }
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
