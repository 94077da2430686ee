// XML documents and the device filter.
//
// Every XML file of the program is read through XML: it owns the text of one
// document and the RapidXML node tree parsed from it. RapidXML parses in
// place (it terminates names and values and decodes entity references inside
// the text), so nodes and attributes point into the owned text and stay valid
// only as long as the document they came from.
//
// Loaders walk the elements with RapidXML's own node interface and compare
// names through XMLNodeNameIs, which applies the device filter: a name may
// carry a prefix that makes it count only on some devices. They read
// attributes through XMLAttributes and XMLFindAttribute below, which apply
// the same filter.
#pragma once

#include <cstdint>
#include <cstring>
#include <rapidxml/rapidxml.hpp>

class Package;

using XMLDocument = rapidxml::xml_document<char>;
using XMLNode = rapidxml::xml_node<char>;
using XMLAttribute = rapidxml::xml_attribute<char>;

class XML {
 public:
  // Deeper documents are refused whole (the parser recurses per level).
  static constexpr size_t kMaxDepth = 256;

  XML() = default;
  ~XML();
  XML(const XML&) = delete;
  XML& operator=(const XML&) = delete;

  // Takes ownership of `text` (malloc'd; freed with free()) and parses it in
  // place, freeing the previous text. A null text returns false and changes
  // nothing. A parse error logs "Cannot parse XML: <message>." and returns
  // false; the text stays owned and the document is left empty.
  bool ParseInPlace(char* text);
  // Parses a copy of `text`.
  bool Parse(const char* text);
  // Reads `fileName` from the package, terminated, and parses it in place. A
  // missing file returns false without a message (the loaders report it in
  // their own words). Defined with the packages, in engine/filesystem.
  bool Parse(Package* package, const char* fileName);
  // Reads a file through the file layer (user folder first, then the install
  // data folder) and parses it in place.
  bool ParseFile(const char* path);

  // Each parse empties the document first; node memory of earlier parses
  // stays in the pool until the object is destroyed, but nodes of an earlier
  // parse must not be used after a later one.
  XMLDocument* GetDocument() { return &m_document; }
  // The first element of the document, or null (also after a failed parse).
  XMLNode* GetRoot() { return m_document.first_node(); }

 private:
  char* m_text = nullptr;
  // Its node memory starts with a 64 KB block inside the object.
  XMLDocument m_document;
};

// Device prefixes, tested in this order:
//   "pc:" counts on device 0, "not_pc:" elsewhere; "tablet:" on 1,
//   "not_tablet:" elsewhere; "phone:" on 2, "not_phone:" elsewhere.
// A prefixed name that counts gives the name after its prefix (only one
// prefix is removed); one that does not count gives "SKIP_THIS"; a name
// without any of the prefixes is returned as it is.
const char* ApplyDeviceFilter(const char* name, int32_t deviceType);
// The same for this device (PGetDeviceType).
const char* ApplyDeviceFilter(const char* name);

// Filtered element and attribute names; a node without a name counts as "".
const char* XMLNodeName(const XMLNode* node);
bool XMLNodeNameIs(const XMLNode* node, const char* name);
const char* XMLAttrName(const XMLAttribute* attribute);
bool XMLAttrNameIs(const XMLAttribute* attribute, const char* name);

// One attribute as loaders read it: its name through the device filter and
// its value (both point into the document).
struct XMLAttr {
  const char* name;
  const char* value;
  bool Is(const char* other) const { return strcmp(name, other) == 0; }
};

// The attributes of an element in document order:
//
//   for (XMLAttr attribute : XMLAttributes(element)) {
//     if (attribute.Is("name")) SetName(attribute.value);
//     ...
//   }
//
// A loader that assigns in such a loop keeps the last of two equal names.
class XMLAttributes {
 public:
  // No attributes at all.
  XMLAttributes() : m_first(nullptr) {}
  explicit XMLAttributes(const XMLNode* node) : m_first(node->first_attribute()) {}

  class Iterator {
   public:
    explicit Iterator(const XMLAttribute* attribute) : m_attribute(attribute) {}
    XMLAttr operator*() const { return {XMLAttrName(m_attribute), m_attribute->value()}; }
    Iterator& operator++() {
      m_attribute = m_attribute->next_attribute();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return m_attribute != other.m_attribute; }

   private:
    const XMLAttribute* m_attribute;
  };

  Iterator begin() const { return Iterator(m_first); }
  Iterator end() const { return Iterator(nullptr); }
  bool empty() const { return m_first == nullptr; }

 private:
  const XMLAttribute* m_first;
};

// The value of the first attribute of `node` named `name` (through the device
// filter), or null; `size` (may be null) receives its length in bytes.
const char* XMLFindAttribute(const XMLNode* node, const char* name, size_t* size = nullptr);
