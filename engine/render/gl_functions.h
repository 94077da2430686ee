// The OpenGL entry points beyond 1.1, as loaded by LoadGLFunctions.
//
// Include this instead of <GL/gl.h> wherever OpenGL is called: the usual
// names (glGenBuffers, glUseProgram, ...) are macros for the pointers that the
// start-up filled in, so drawing code reads like plain OpenGL 2 code. The
// optional ones are null when the driver lacks them; check the feature flags
// (opengl.h) before calling those.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Ended by the program when one of these is missing.
#define PELLUX_GL_REQUIRED_FUNCTIONS(X)                            \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                             \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                       \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                             \
  X(PFNGLBUFFERDATAPROC, glBufferData)                             \
  X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                       \
  X(PFNGLCREATESHADERPROC, glCreateShader)                         \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                         \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                         \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                       \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                           \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                 \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                       \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                       \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                         \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                           \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)               \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)             \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv)                             \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                               \
  X(PFNGLUNIFORM3FVPROC, glUniform3fv)                             \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                               \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                               \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)             \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)   \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)           \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                 \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)           \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                 \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)           \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                   \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)             \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                   \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)         \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)   \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)

// Loaded right after glActiveTexture (also required); null when missing.
#define PELLUX_GL_TEXTURE_FUNCTIONS(X)                     \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, glCompressedTexImage2D) \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)

// Loaded only when the driver names GL_ARB_vertex_array_object.
#define PELLUX_GL_VAO_FUNCTIONS(X)               \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays) \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray) \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)

// Loaded only when the driver names GL_KHR_debug.
#define PELLUX_GL_DEBUG_FUNCTIONS(X)                       \
  X(PFNGLDEBUGMESSAGECONTROLPROC, glDebugMessageControl)   \
  X(PFNGLDEBUGMESSAGEINSERTPROC, glDebugMessageInsert)     \
  X(PFNGLDEBUGMESSAGECALLBACKPROC, glDebugMessageCallback) \
  X(PFNGLGETDEBUGMESSAGELOGPROC, glGetDebugMessageLog)     \
  X(PFNGLPUSHDEBUGGROUPPROC, glPushDebugGroup)             \
  X(PFNGLPOPDEBUGGROUPPROC, glPopDebugGroup)               \
  X(PFNGLOBJECTLABELPROC, glObjectLabel)                   \
  X(PFNGLGETOBJECTLABELPROC, glGetObjectLabel)             \
  X(PFNGLOBJECTPTRLABELPROC, glObjectPtrLabel)             \
  X(PFNGLGETOBJECTPTRLABELPROC, glGetObjectPtrLabel)

// The renaming has to follow the two GL includes above; placed before them it would rewrite the
// headers' own declarations. It gives the pointers symbols of their own, so a variable for
// glActiveTexture does not clash with a function of that name in a system header or the GL
// library. The macros take no arguments, so even a bare mention such as (glUseProgram) becomes the
// pellux_ name.
#define glActiveTexture pellux_glActiveTexture
// A name added to one of the lists above needs its line here too. The lists are expanded only
// further down, when these macros exist, so they may stand first; without its line an entry would
// declare a variable under the plain GL name.
#define glGenBuffers pellux_glGenBuffers
#define glDeleteBuffers pellux_glDeleteBuffers
#define glBindBuffer pellux_glBindBuffer
#define glBufferData pellux_glBufferData
#define glBufferSubData pellux_glBufferSubData
#define glCreateShader pellux_glCreateShader
#define glDeleteShader pellux_glDeleteShader
#define glShaderSource pellux_glShaderSource
#define glCompileShader pellux_glCompileShader
#define glGetShaderiv pellux_glGetShaderiv
#define glGetShaderInfoLog pellux_glGetShaderInfoLog
#define glCreateProgram pellux_glCreateProgram
#define glDeleteProgram pellux_glDeleteProgram
#define glAttachShader pellux_glAttachShader
#define glLinkProgram pellux_glLinkProgram
#define glGetProgramiv pellux_glGetProgramiv
#define glGetProgramInfoLog pellux_glGetProgramInfoLog
#define glUseProgram pellux_glUseProgram
// Locations are known only after a successful link and may differ after the next one. A name that
// is not an active uniform gives -1, which the glUniform calls ignore without an error.
#define glGetUniformLocation pellux_glGetUniformLocation
// The glUniform calls write to the program in use, so glUseProgram has to come first; the values
// then stay with that program.
#define glUniform4fv pellux_glUniform4fv
#define glUniform4f pellux_glUniform4f
#define glUniform3fv pellux_glUniform3fv
#define glUniform1i pellux_glUniform1i
#define glUniform1f pellux_glUniform1f
// Takes effect at the next glLinkProgram, so the call belongs before linking; a program already
// linked keeps its locations.
#define glBindAttribLocation pellux_glBindAttribLocation
#define glEnableVertexAttribArray pellux_glEnableVertexAttribArray
#define glDisableVertexAttribArray pellux_glDisableVertexAttribArray
// The attribute remembers the buffer bound to GL_ARRAY_BUFFER at the time of this call, so the
// bind goes first and a later bind does not redirect it. The last argument is then a byte offset:
// behind a position of three floats, the next attribute starts at 12 (3 * 4).
#define glVertexAttribPointer pellux_glVertexAttribPointer
#define glGenRenderbuffers pellux_glGenRenderbuffers
#define glDeleteRenderbuffers pellux_glDeleteRenderbuffers
#define glBindRenderbuffer pellux_glBindRenderbuffer
#define glRenderbufferStorage pellux_glRenderbufferStorage
#define glGenFramebuffers pellux_glGenFramebuffers
#define glDeleteFramebuffers pellux_glDeleteFramebuffers
#define glBindFramebuffer pellux_glBindFramebuffer
#define glFramebufferTexture2D pellux_glFramebufferTexture2D
#define glFramebufferRenderbuffer pellux_glFramebufferRenderbuffer
#define glCheckFramebufferStatus pellux_glCheckFramebufferStatus
// From here to the last debug name the pointer may be null. The macro is defined either way, so an
// #ifdef says nothing about driver support; test at run time.
#define glCompressedTexImage2D pellux_glCompressedTexImage2D
#define glGenerateMipmap pellux_glGenerateMipmap
#define glGenVertexArrays pellux_glGenVertexArrays
#define glBindVertexArray pellux_glBindVertexArray
#define glDeleteVertexArrays pellux_glDeleteVertexArrays
#define glDebugMessageControl pellux_glDebugMessageControl
#define glDebugMessageInsert pellux_glDebugMessageInsert
#define glDebugMessageCallback pellux_glDebugMessageCallback
#define glGetDebugMessageLog pellux_glGetDebugMessageLog
#define glPushDebugGroup pellux_glPushDebugGroup
#define glPopDebugGroup pellux_glPopDebugGroup
#define glObjectLabel pellux_glObjectLabel
#define glGetObjectLabel pellux_glGetObjectLabel
#define glObjectPtrLabel pellux_glObjectPtrLabel
#define glGetObjectPtrLabel pellux_glGetObjectPtrLabel

// OpenGL 1.1 calls that the frame recorder (frame_recorder.h) sees; the later
// ones it sees through the pointers above.
#define glDrawArrays pellux_glDrawArrays
// Unlike the names further up, this group stands for functions declared below, so there is no
// pointer to load or test. A 1.1 call without a line here, such as glGetString, keeps its library
// name and reaches the driver at once, even while earlier calls of the frame are held back.
#define glDrawElements pellux_glDrawElements
#define glClear pellux_glClear
#define glClearColor pellux_glClearColor
#define glEnable pellux_glEnable
#define glDisable pellux_glDisable
#define glBlendFunc pellux_glBlendFunc
#define glViewport pellux_glViewport
#define glScissor pellux_glScissor
#define glBindTexture pellux_glBindTexture
#define glTexParameteri pellux_glTexParameteri
#define glTexParameterf pellux_glTexParameterf
#define glPixelStorei pellux_glPixelStorei
#define glTexImage2D pellux_glTexImage2D
#define glTexSubImage2D pellux_glTexSubImage2D
#define glReadPixels pellux_glReadPixels
#define glDeleteTextures pellux_glDeleteTextures
#define glGetIntegerv pellux_glGetIntegerv
#define glGetError pellux_glGetError
void pellux_glDrawArrays(GLenum mode, GLint first, GLsizei count);
// With an element buffer bound, indices is a byte offset cast to a pointer, not an index number:
// to skip six GL_UNSIGNED_SHORT indices, pass 12 (6 * 2).
void pellux_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void pellux_glClear(GLbitfield mask);
// Only sets state; the colour is used when glClear runs, so the order of the two matters.
void pellux_glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void pellux_glEnable(GLenum cap);
void pellux_glDisable(GLenum cap);
void pellux_glBlendFunc(GLenum sfactor, GLenum dfactor);
void pellux_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
// y counts from the bottom edge. A rectangle 20 high whose top lies 10 below the top of a 480 high
// window needs y = 480 - 10 - 20 = 450.
void pellux_glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
void pellux_glBindTexture(GLenum target, GLuint texture);
// The setting is stored in the texture bound to target, so bind that texture first.
void pellux_glTexParameteri(GLenum target, GLenum name, GLint param);
void pellux_glTexParameterf(GLenum target, GLenum name, GLfloat param);
// Transfers read this state when they are made, so set it before them. With the default alignment
// of 4, an RGB byte image 3 pixels wide has 9 bytes per row but is read as 12; tightly packed rows
// need GL_UNPACK_ALIGNMENT 1.
void pellux_glPixelStorei(GLenum name, GLint param);
void pellux_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                         GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels);
// Writes into a level that already exists; the rectangle has to lie inside it, or the driver
// reports an error and changes nothing.
void pellux_glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const void* pixels);
void pellux_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* pixels);
// Zeros and names that are not textures are skipped silently. A deleted texture that is bound in
// the current context is unbound, leaving texture 0 in its place.
void pellux_glDeleteTextures(GLsizei n, const GLuint* textures);
// The caller provides room for as many values as the name yields: one for GL_MAX_TEXTURE_SIZE,
// four for GL_VIEWPORT.
void pellux_glGetIntegerv(GLenum name, GLint* values);
GLenum pellux_glGetError();

// As name is used here without #, it is macro-expanded first: the entry for glGenBuffers becomes
// extern PFNGLGENBUFFERSPROC pellux_glGenBuffers. Call through the name and keep no copy of the
// pointer: one taken outside a frame is the driver's own entry point and would bypass the recorder
// inside a frame.
#define PELLUX_GL_DECLARE_FUNCTION(type, name) extern type name;
// Stands in none of the lists, so its declaration, definition and loading are written by hand; a
// change to its type has to be made in all three places.
extern PFNGLACTIVETEXTUREPROC glActiveTexture;
PELLUX_GL_REQUIRED_FUNCTIONS(PELLUX_GL_DECLARE_FUNCTION)
PELLUX_GL_TEXTURE_FUNCTIONS(PELLUX_GL_DECLARE_FUNCTION)
PELLUX_GL_VAO_FUNCTIONS(PELLUX_GL_DECLARE_FUNCTION)
PELLUX_GL_DEBUG_FUNCTIONS(PELLUX_GL_DECLARE_FUNCTION)
#undef PELLUX_GL_DECLARE_FUNCTION
