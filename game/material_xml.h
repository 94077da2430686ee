// Reading helpers shared by the play material loaders. All the files follow
// the same conventions for numbers, colours, lists and element texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/support/xml.h"

class Package;

namespace material_xml {

// Parses `fileName` from the package. A missing file logs an error naming it
// (the package layer itself is silent about it); a parse error is logged by
// the XML document.
bool ParseFile(XML* xml, Package* package, const char* fileName);

// The root element when it is called `name`, else null.
XMLNode* Root(XML* xml, const char* name);

// `count` colour components in 0-255, whitespace-separated, stored times
// 1/255. The first component that cannot be read becomes 0 and reading stops
// there: the later components keep their previous values, and every
// component is still scaled.
void ReadColor(const char* text, float* components, int count);

// Splits on runs of blanks, tabs, line feeds and carriage returns, replacing
// `words`; an empty or all-white text gives no words.
void SplitWhitespace(const char* text, std::vector<std::string>* words);

// The element's text (its first data node), "" when it has none.
const char* Text(const XMLNode* element);

// Child elements that count on this device: the first one, and the one after
// `element`. Data nodes and names filtered out for this device are skipped.
XMLNode* FirstElement(XMLNode* parent);
XMLNode* NextElement(XMLNode* element);

}  // namespace material_xml
