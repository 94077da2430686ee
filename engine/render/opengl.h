// OpenGL start-up: capability log, extension set, entry points, vertical
// sync and debug output; and the debug labels and groups that drawing code
// wraps its objects and draws in.
//
// Everything here runs on the main thread, the only thread with a current
// context. The entry points themselves are declared in gl_functions.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Called once by the window layer right after the main context became
// current: logs the driver's capabilities, fills the extension set, loads the
// entry points (a missing required one ends the program), switches vertical
// sync on and marks debug output active when "DebugGL=1" was given and the
// driver offers it. A later call (a new context) starts over.
void PelluxInitOpenGL();
// Whether "DebugGL=1" was given; the application hands it down at start-up.
void PelluxSetOpenGLDebugRequested(bool requested);
// With true, turns the driver's debug messages on and routes them to the log;
// with false, off. Without driver support debug stays inactive (and true logs
// an error).
void PelluxEnableOpenGLDebug(bool enable);

// Membership in the driver's extension set.
bool HasGLExtension(const char* name);
// How many extensions the set holds.
size_t GLExtensionCount();

// What the driver offered at start-up.
struct GLFeatures {
  bool vertexArrayObjects = false;  // glGenVertexArrays, glBindVertexArray, glDeleteVertexArrays
  bool debugOutput = false;         // glDebugMessageControl
  bool compressedTextures = false;  // glCompressedTexImage2D
  bool mipmapGeneration = false;    // glGenerateMipmap
  bool vsync = false;               // the swap interval could be set
  bool debugActive = false;         // requested and available
};
const GLFeatures& GetGLFeatures();

// Loads every entry point of gl_functions.h (PelluxInitOpenGL calls it).
void LoadGLFunctions();
// The entry point of that name, else of the name followed by "EXT". A missing
// optional one logs and gives null; a missing required one shows a message
// box with the driver's details and ends the program with exit code 0.
void* loadExtFunc(const char* name, bool required);

// Where loadExtFunc asks for entry points: the window layer's
// PGetGLProcAddress unless replaced (tests stand a driver of their own in
// front of it). Null restores the default.
using GLProcResolver = void* (*)(const char* name);
void SetGLProcResolver(GLProcResolver resolver);

// Kinds for LabelGLObject.
enum GLObjectKind : int32_t {
  GLObject_Buffer = 0,
  GLObject_Shader = 1,
  GLObject_Program = 2,
  GLObject_VertexArray = 3,
  GLObject_Texture = 4,
  GLObject_Framebuffer = 5,
  GLObject_Renderbuffer = 6,
};

// Debug annotations; all four do nothing unless debug is active, and an
// unknown kind does nothing.
void LabelGLObject(int32_t kind, uint32_t id, const char* label);
void PushGLDebugGroup(const char* label);
void PopGLDebugGroup();
void InsertGLDebugMarker(const char* text);
