// Glyph pages as OpenGL alpha textures.
#include <GL/gl.h>

#include <vector>

#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/render/font.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"

namespace {

// Holds no state of its own: a page is known only by the texture name handed back. Creating or
// filling a page leaves texture 0 bound on the active unit, so drawing code must bind its texture
// again afterwards.
class GLGlyphPageBackend : public GlyphPageBackend {
 public:
  int32_t GetMaxTextureSize() override {
    GLint most = 0;
    // Stays 0 if the query writes nothing, so the result is never an uninitialised number.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    return most;
  }

  uint32_t CreatePage(uint32_t index, int32_t side) override {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) {
      PLOG_ERROR("Cannot allocate a font page texture.");
      return 0;
    }
    // Passing null to glTexImage2D would leave the texels undefined; zeros make the parts of the
    // page without a glyph fully transparent. The cast makes the product a size_t rather than an
    // int.
    std::vector<uint8_t> zeros(static_cast<size_t>(side) * side, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default alignment of 4 would make OpenGL expect padding after each row whose width is
    // not a multiple of four, such as 5 bytes read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, side, side, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 zeros.data());
    // Glyphs are drawn at their rasterised size: no filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    char label[32];
    FormatText(label, sizeof label, "font page %u", index);
    // Must follow the first bind: glGenTextures only reserves the name, and binding creates the
    // object that a label can be attached to.
    LabelGLObject(GLObject_Texture, texture, label);
    return texture;
  }

  void Upload(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height,
              const uint8_t* pixels) override {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are tightly packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  void DeletePage(uint32_t texture) override {
    GLuint id = texture;
    glDeleteTextures(1, &id);
  }

  void BeginUpdate() override { PushGLDebugGroup("Font Update"); }
  void EndUpdate() override { PopGLDebugGroup(); }
};

}  // namespace

GlyphPageBackend* GetGLGlyphPageBackend() {
  // Built on the first call and kept until the program exits; callers share this one object and
  // must not delete it.
  static GLGlyphPageBackend backend;
  return &backend;
}
