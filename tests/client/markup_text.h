// Rich text made readable for test expectations: each markup code becomes a
// bracketed tag, text stays as it is.
//   [c r,g,b,a] colour   [/c] colour reset   [b n] style   [/b] style reset
//   [s n] size   [/s] size reset   [pen dx,dy]   [img h,x,y,atlas/slot]
#pragma once

#include <string>
#include <vector>

#include "engine/render/text_markup.h"

inline std::string MarkupText(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    TextEscapeRead read;
    if (!ReadTextEscape(bytes.data(), bytes.size(), i, &read) || read.code == '\n' ||
        read.code == '\r') {
      out += static_cast<char>(bytes[i]);
      continue;
    }
    auto n = [](int v) { return std::to_string(v); };
    switch (read.code) {
      case TextEscape_Color:
        out += "[c " + n(read.color[0]) + "," + n(read.color[1]) + "," + n(read.color[2]) + "," +
               n(read.color[3]) + "]";
        break;
      case TextEscape_ResetColor:
        out += "[/c]";
        break;
      case TextEscape_Style:
        out += "[b " + n(read.value) + "]";
        break;
      case TextEscape_ResetStyle:
        out += "[/b]";
        break;
      case TextEscape_Size:
        out += "[s " + n(read.value) + "]";
        break;
      case TextEscape_ResetSize:
        out += "[/s]";
        break;
      case TextEscape_MovePen:
        out += "[pen " + n(read.dx) + "," + n(read.dy) + "]";
        break;
      case TextEscape_Image:
        out += "[img " + n(read.imageHeight) + "," + n(read.imageX) + "," + n(read.imageY) + "," +
               std::string(read.atlas) + "/" + std::string(read.slot) + "]";
        break;
      default:
        out += "[code " + n(read.code) + "]";
        break;
    }
    i = read.last;
  }
  return out;
}

