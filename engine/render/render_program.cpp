#include "engine/render/render_program.h"

#include "engine/platform/log.h"
#include "engine/render/gl_functions.h"
#include "engine/render/render_utils.h"

RenderProgram::RenderProgram(const char* name, const char* const* defines) : m_name(name) {
  for (uint32_t i = 0; defines != nullptr && defines[i] != nullptr && i < kMaxOptionalDefines;
       ++i) {
    m_optionalDefines.emplace_back(defines[i]);
  }
  m_variants.reserve(10);
}

RenderProgram::~RenderProgram() { Reset(); }

void RenderProgram::AddDefine(const char* name) { m_addedDefines.emplace_back(name); }

RenderProgram::Variant* RenderProgram::GetVariant(uint32_t mask,
                                                  const VertexDeclEntry* declaration) {
  for (const std::unique_ptr<Variant>& variant : m_variants) {
    if (variant->mask == mask) return variant.get();
  }
  std::vector<const char*> defines;
  for (const std::string& define : m_addedDefines) defines.push_back(define.c_str());
  for (uint32_t i = 0; i < m_optionalDefines.size(); ++i) {
    if (mask & (1u << i)) defines.push_back(m_optionalDefines[i].c_str());
  }
  auto variant = std::make_unique<Variant>();
  variant->mask = mask;
  variant->program = LoadGPUProgram(nullptr, m_name.c_str(), declaration, defines);
  variant->uniforms.reserve(10);
  m_variants.push_back(std::move(variant));
  return m_variants.back().get();
}

void RenderProgram::Bind(uint32_t mask, const VertexArray* vertexArray) {
  m_boundProg = GetVariant(mask, vertexArray->declaration);
  PCHECK(m_boundProg);
  glUseProgram(m_boundProg->program);
  BindVertexArray(vertexArray);
}

void RenderProgram::Unbind() {
  glUseProgram(0);
  m_boundProg = nullptr;
  UnbindVertexArray();
}

int32_t RenderProgram::GetUniformLocation(const char* name) {
  PCHECK(m_boundProg);
  for (const Uniform& uniform : m_boundProg->uniforms) {
    if (uniform.name == name) return uniform.location;
  }
  // Program 0 has no uniforms; asking the driver about it is an error.
  int32_t location =
      m_boundProg->program != 0 ? glGetUniformLocation(m_boundProg->program, name) : -1;
  m_boundProg->uniforms.push_back(Uniform{name, location});
  return location;
}

void RenderProgram::Reset() {
  for (const std::unique_ptr<Variant>& variant : m_variants) {
    if (variant->program != 0) glDeleteProgram(variant->program);
  }
  m_variants.clear();
  m_addedDefines.clear();
  m_boundProg = nullptr;
}
