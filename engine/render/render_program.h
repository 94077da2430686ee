// Shader programs with define variants.
//
// A drawing class owns one RenderProgram per shader it draws with: the
// program name (files name + ".vsh" and name + ".fsh" in the application's
// base package) and up to 32 optional defines. A draw picks its variant by a
// bitmask over those defines; each variant is compiled and linked the first
// time it is needed and kept, a failed one too (as program 0) so that it is
// not compiled again every frame. Instances are static objects of the drawing
// classes: construction touches no OpenGL, Reset releases the programs while
// the context still exists. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VertexArray;
struct VertexDeclEntry;

class RenderProgram {
 public:
  static constexpr uint32_t kMaxOptionalDefines = 32;

  struct Uniform {
    std::string name;
    int32_t location;
  };
  struct Variant {
    uint32_t mask;
    uint32_t program;  // 0 when compiling or linking failed
    std::vector<Uniform> uniforms;
  };

  // `defines` is a null-terminated list (or null); the first 32 are kept.
  RenderProgram(const char* name, const char* const* defines);
  ~RenderProgram();
  RenderProgram(const RenderProgram&) = delete;
  RenderProgram& operator=(const RenderProgram&) = delete;

  // A define that every variant compiled from now on gets, before the
  // optional ones; variants already compiled keep their text.
  void AddDefine(const char* name);

  // Makes the mask's variant current (glUseProgram) and binds the vertex
  // array. The variant's attribute locations come from the declaration of the
  // vertex array bound when it was first needed.
  void Bind(uint32_t mask, const VertexArray* vertexArray);
  void Unbind();
  // The bound variant's location of the uniform (-1 for one it lacks),
  // cached per variant.
  int32_t GetUniformLocation(const char* name);

  // The variant of the mask, compiled now when it is new. Mask bits beyond
  // the optional defines are ignored in the text but still tell variants apart.
  Variant* GetVariant(uint32_t mask, const VertexDeclEntry* declaration);

  // Deletes every variant's program and forgets the variants and the added
  // defines; the name and the optional defines stay.
  void Reset();

  const std::string& GetName() const { return m_name; }
  const std::vector<std::string>& GetOptionalDefines() const { return m_optionalDefines; }
  uint32_t GetOptionalDefineCount() const {
    return static_cast<uint32_t>(m_optionalDefines.size());
  }
  size_t GetVariantCount() const { return m_variants.size(); }

 private:
  std::string m_name;
  std::vector<std::string> m_optionalDefines;
  std::vector<std::string> m_addedDefines;
  // Held by pointer so that a variant handed out stays put when more are added.
  std::vector<std::unique_ptr<Variant>> m_variants;
  Variant* m_boundProg = nullptr;
};
