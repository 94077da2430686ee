#include "engine/render/render_utils.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/threads.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/scene_host.h"

namespace {

// Enabled attribute arrays of the default vertex array (one bit per slot).
uint8_t g_enabledArrays = 0;

VertexArray g_globalQuad;
bool g_globalQuadMade = false;
uint32_t g_rendererGeneration = 0;

const VertexDeclEntry kQuadDeclaration[] = {
    {0, "v_position", 3, GL_FLOAT, 0, 0, 12},
    {0, nullptr, 0, 0, 0, 0, 0},
};

bool IsMainThread() { return PGetCurrentThreadID() == PGetMainThreadID(); }

// Appends "#line <number>" and the file's text when the package has it.
void AppendCommonFile(Package* package, const char* name, const char* line, std::string* prelude) {
  if (!package->Exists(name)) return;
  uint32_t size = 0;
  char* text = reinterpret_cast<char*>(package->ReadFile(name, &size, true));
  if (text == nullptr) return;
  *prelude += line;
  prelude->append(text, size);
  *prelude += "\n";
  free(text);
}

}  // namespace

uint32_t CreateVBOWithData(const void* data, uint32_t size, const char* label) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  if (buffer == 0) {
    PLOG_ERROR("Error allocating VBO handle.");
    return 0;
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
  LabelGLObject(GLObject_Buffer, buffer, label);
  return buffer;
}

void SetupVertexAttribs(uint32_t vertexBuffer, const VertexDeclEntry* declaration,
                        bool newVertexArrayObject) {
  // A new vertex array object starts with its own (empty) state; other
  // threads cannot share the main thread's cache.
  uint8_t freshCache = 0;
  uint8_t& stateCache = newVertexArrayObject || !IsMainThread() ? freshCache : g_enabledArrays;
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  uint8_t neededArrays = 0;
  for (const VertexDeclEntry* entry = declaration; entry->name != nullptr; ++entry) {
    PCHECK(entry->slot < MAX_VERTEX_ATTRIBUTES);
    uint8_t bit = static_cast<uint8_t>(1u << entry->slot);
    if ((stateCache & bit) == 0) {
      glEnableVertexAttribArray(entry->slot);
      stateCache |= bit;
    }
    glVertexAttribPointer(entry->slot, entry->componentCount, entry->componentType,
                          entry->normalized ? GL_TRUE : GL_FALSE, entry->stride,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(entry->offset)));
    neededArrays |= bit;
  }
  if (newVertexArrayObject) stateCache = 0xFF;
  for (uint32_t slot = 0; slot < MAX_VERTEX_ATTRIBUTES; ++slot) {
    uint8_t bit = static_cast<uint8_t>(1u << slot);
    if ((neededArrays & bit) == 0 && (stateCache & bit) != 0) {
      glDisableVertexAttribArray(slot);
      stateCache &= static_cast<uint8_t>(~bit);
    }
  }
  PCHECK(stateCache == neededArrays);
}

void CreateVertexArray(VertexArray* vertexArray, uint32_t vertexBuffer, uint32_t indexBuffer,
                       const VertexDeclEntry* declaration, const char* label) {
  vertexArray->vao = 0;
  vertexArray->vertexBuffer = vertexBuffer;
  vertexArray->indexBuffer = indexBuffer;
  vertexArray->declaration = declaration;
  if (!GetGLFeatures().vertexArrayObjects) return;
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  SetupVertexAttribs(vertexBuffer, declaration, true);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
  glBindVertexArray(0);
  vertexArray->vao = vao;
  LabelGLObject(GLObject_VertexArray, vao, label);
}

void DestroyVertexArray(VertexArray* vertexArray) {
  if (vertexArray->vao != 0) {
    GLuint vao = vertexArray->vao;
    glDeleteVertexArrays(1, &vao);
  }
  if (vertexArray->vertexBuffer != 0) {
    GLuint buffer = vertexArray->vertexBuffer;
    glDeleteBuffers(1, &buffer);
  }
  if (vertexArray->indexBuffer != 0) {
    GLuint buffer = vertexArray->indexBuffer;
    glDeleteBuffers(1, &buffer);
  }
  vertexArray->vao = 0;
  vertexArray->vertexBuffer = 0;
  vertexArray->indexBuffer = 0;
}

void BindVertexArray(const VertexArray* vertexArray) {
  if (vertexArray->vao != 0) {
    glBindVertexArray(vertexArray->vao);
    return;
  }
  SetupVertexAttribs(vertexArray->vertexBuffer, vertexArray->declaration, false);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vertexArray->indexBuffer);
}

void UnbindVertexArray() {
  if (GetGLFeatures().vertexArrayObjects) {
    glBindVertexArray(0);
    return;
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

const VertexArray* GetGlobalQuad() {
  if (!g_globalQuadMade) {
    static const float kVertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    uint32_t buffer = CreateVBOWithData(kVertices, sizeof kVertices, "VBO for global quad");
    CreateVertexArray(&g_globalQuad, buffer, 0, kQuadDeclaration, "VAO for global quad");
    g_globalQuadMade = true;
  }
  return &g_globalQuad;
}

uint32_t GetRendererGeneration() { return g_rendererGeneration; }

void ForgetRendererState() {
  ++g_rendererGeneration;
  g_globalQuad = VertexArray();
  g_globalQuadMade = false;
  g_enabledArrays = 0;
}

uint32_t CompileShader(Package* package, const char* fileName, uint32_t type,
                       const std::vector<const char*>& defines) {
  bool vertex = type == GL_VERTEX_SHADER;
  uint32_t size = 0;
  char* text = package != nullptr
                   ? reinterpret_cast<char*>(package->ReadFile(fileName, &size, true))
                   : nullptr;
  if (text == nullptr) {
    PLOG_ERROR("Failed to load %s shader '%s'.", vertex ? "vertex" : "fragment", fileName);
    return 0;
  }
  GLuint shader = glCreateShader(type);
  if (shader == 0) {
    PLOG_ERROR("glCreateShader() failed, error is %x.", glGetError());
    free(text);
    return 0;
  }
  LabelGLObject(GLObject_Shader, shader, fileName);

  // Precision qualifiers of shared shader text mean nothing to desktop GLSL.
  std::string prelude = "#define highp\n#define mediump\n#define lowp\n";
  for (const char* define : defines) {
    prelude += "#define ";
    prelude += define;
    prelude += "\n";
  }
  AppendCommonFile(package, "shader_common.all", "#line 1000\n", &prelude);
  AppendCommonFile(package, vertex ? "shader_common.vsh" : "shader_common.fsh", "#line 5000\n",
                   &prelude);
  prelude += "#line 10000\n";

  const GLchar* sources[2] = {prelude.c_str(), text};
  GLint lengths[2] = {static_cast<GLint>(prelude.size()), static_cast<GLint>(size)};
  glShaderSource(shader, 2, sources, lengths);
  glCompileShader(shader);
  free(text);

  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  GLint logLength = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::string log(static_cast<size_t>(logLength), '\0');
    glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    PLog("Shader compile log for file %s:\n%s", fileName, log.c_str());
  }
  glDeleteShader(shader);
  return 0;
}

bool LinkGPUProgram(uint32_t program) {
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return true;
  GLint logLength = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::string log(static_cast<size_t>(logLength), '\0');
    glGetProgramInfoLog(program, logLength, nullptr, log.data());
    PLog("Program link log:\n%s", log.c_str());
  }
  return false;
}

uint32_t LoadGPUProgram(Package* package, const char* name, const VertexDeclEntry* declaration,
                        const std::vector<const char*>& defines) {
  if (package == nullptr && SceneHost::Get() != nullptr) {
    package = SceneHost::Get()->GetBasePackage();
  }
  GLuint program = glCreateProgram();
  if (program == 0) {
    PLOG_ERROR("glCreateProgram() failed, error is %x.", glGetError());
    return 0;
  }
  LabelGLObject(GLObject_Program, program, name);

  char fileName[256];
  FormatText(fileName, sizeof fileName, "%s.vsh", name);
  GLuint vertexShader = CompileShader(package, fileName, GL_VERTEX_SHADER, defines);
  if (vertexShader == 0) {
    PLOG_ERROR("Failed to compile vertex shader '%s'.", fileName);
    glDeleteProgram(program);
    return 0;
  }
  FormatText(fileName, sizeof fileName, "%s.fsh", name);
  GLuint fragmentShader = CompileShader(package, fileName, GL_FRAGMENT_SHADER, defines);
  if (fragmentShader == 0) {
    PLOG_ERROR("Failed to compile fragment shader '%s'.", fileName);
    glDeleteShader(vertexShader);
    glDeleteProgram(program);
    return 0;
  }

  glAttachShader(program, vertexShader);
  glAttachShader(program, fragmentShader);
  for (const VertexDeclEntry* entry = declaration; entry != nullptr && entry->name != nullptr;
       ++entry) {
    glBindAttribLocation(program, entry->slot, entry->name);
  }
  bool linked = LinkGPUProgram(program);
  // Attached shaders live on with the program until it is deleted.
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  if (!linked) {
    PLOG_ERROR("Failed to link program '%s'.", name);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

namespace {

void DeleteRenderTargetObjects(RenderTarget* target) {
  if (target->texture != 0) {
    GLuint texture = target->texture;
    glDeleteTextures(1, &texture);
  }
  if (target->depthBuffer != 0) {
    GLuint renderbuffer = target->depthBuffer;
    glDeleteRenderbuffers(1, &renderbuffer);
  }
  if (target->framebuffer != 0) {
    GLuint framebuffer = target->framebuffer;
    glDeleteFramebuffers(1, &framebuffer);
  }
  target->texture = 0;
  target->depthBuffer = 0;
  target->framebuffer = 0;
}

}  // namespace

bool AllocRenderTarget(RenderTarget* target, uint32_t width, uint32_t height, bool depth) {
  DeleteRenderTargetObjects(target);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  if (framebuffer == 0) {
    PLOG_ERROR("Cannot allocate FBO handle.");
    return false;
  }
  target->framebuffer = framebuffer;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) {
    PLOG_ERROR("Cannot allocate texture.");
    return false;
  }
  target->texture = texture;
  if (depth) {
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    if (renderbuffer == 0) {
      PLOG_ERROR("Cannot allocate depth buffer.");
      return false;
    }
    target->depthBuffer = renderbuffer;
  }
  target->width = width;
  target->height = height;

  GLint previousTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
               0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));

  GLint previousFramebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (depth) {
    glBindRenderbuffer(GL_RENDERBUFFER, target->depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              target->depthBuffer);
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    PLOG_ERROR("Allocated framebuffer is incomplete, status %d.", static_cast<int>(status));
    return false;
  }
  return true;
}

void FreeRenderTarget(RenderTarget* target) { DeleteRenderTargetObjects(target); }
