// What every drawing class shares: vertex declarations and vertex arrays
// (with or without vertex array objects), static vertex buffers, the unit
// quad, shader compilation with a common prelude, program linking and render
// targets. Main thread only, with the context current.
#pragma once

#include <cstdint>
#include <vector>

class Package;

inline constexpr uint32_t MAX_VERTEX_ATTRIBUTES = 8;

// One vertex attribute. A declaration is an array of these closed by an entry
// whose name is null.
struct VertexDeclEntry {
  uint32_t slot;     // attribute index, below MAX_VERTEX_ATTRIBUTES
  const char* name;  // the attribute's name in the shader
  int32_t componentCount;
  uint32_t componentType;  // GL_FLOAT, GL_UNSIGNED_BYTE, ...
  uint32_t offset;         // bytes from the start of the vertex
  uint8_t normalized;
  int32_t stride;  // bytes per vertex
};

struct VertexArray {
  uint32_t vao = 0;  // 0 without vertex array objects
  uint32_t vertexBuffer = 0;
  uint32_t indexBuffer = 0;                      // 0 for none
  const VertexDeclEntry* declaration = nullptr;  // not owned
};

// An offscreen colour texture with an optional depth buffer. The scene's entry
// for the window holds the window's framebuffer and all-ones texture and depth
// ids.
struct RenderTarget {
  uint32_t framebuffer = 0;
  uint32_t texture = 0;
  uint32_t depthBuffer = 0;  // 0 for none
  uint32_t width = 0;
  uint32_t height = 0;
};

// A static GL_ARRAY_BUFFER holding `data`, left bound; 0 on failure.
uint32_t CreateVBOWithData(const void* data, uint32_t size, const char* label);

// Takes the buffers (DestroyVertexArray deletes them). With vertex array
// objects the attribute set-up is recorded once; without, every bind
// re-specifies it.
void CreateVertexArray(VertexArray* vertexArray, uint32_t vertexBuffer, uint32_t indexBuffer,
                       const VertexDeclEntry* declaration, const char* label);
void DestroyVertexArray(VertexArray* vertexArray);
void BindVertexArray(const VertexArray* vertexArray);
void UnbindVertexArray();
// Binds the buffer and points the declared attributes into it, enabling and
// disabling attribute arrays only where the cached state differs.
void SetupVertexAttribs(uint32_t vertexBuffer, const VertexDeclEntry* declaration,
                        bool newVertexArrayObject);

// The unit square (0,0) (1,0) (0,1) (1,1) as a triangle strip of "v_position"
// (slot 0, three floats); made on first use and kept.
const VertexArray* GetGlobalQuad();

// Compiles `fileName` from the package behind a prelude of precision stubs,
// the defines in order and the package's common files. Compiler messages
// number the lines of "shader_common.all" from 1000, of the stage's
// "shader_common.vsh" or "shader_common.fsh" from 5000 and of the file itself
// from 10000 (GLSL 1.10 reports line n after "#line N" as N + n). `type` is
// GL_VERTEX_SHADER or GL_FRAGMENT_SHADER. 0 on failure (logged).
uint32_t CompileShader(Package* package, const char* fileName, uint32_t type,
                       const std::vector<const char*>& defines);
// Links; false (with the driver's log) on failure.
bool LinkGPUProgram(uint32_t program);
// The program from name + ".vsh" and name + ".fsh" of the package (null: the
// application's base package), with the declaration's attribute names bound
// to their slots. 0 on failure (logged).
uint32_t LoadGPUProgram(Package* package, const char* name, const VertexDeclEntry* declaration,
                        const std::vector<const char*>& defines);

// (Re)creates the target's objects at that size: an RGBA texture with linear
// filtering and clamped edges, and with `depth` a 16-bit depth buffer. The
// bound framebuffer is kept. False (logged) when an object cannot be made or
// the framebuffer is incomplete.
bool AllocRenderTarget(RenderTarget* target, uint32_t width, uint32_t height, bool depth);
void FreeRenderTarget(RenderTarget* target);

// A new context starts without the shared quad and with every attribute
// array disabled (PelluxInitOpenGL calls this).
void ForgetRendererState();
// Counts ForgetRendererState calls: objects made under another count belong
// to a context that is gone.
uint32_t GetRendererGeneration();
