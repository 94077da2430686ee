// OpenGL start-up over the window layer's context.
#include "engine/render/opengl.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "engine/platform/process.h"
#include "engine/platform/window.h"
#include "engine/render/gl_functions.h"
#include "engine/render/render_utils.h"

// Has to be expanded at global scope, outside the unnamed namespace below, to define the same
// variables that gl_functions.h declares extern. The null start value means a call made before
// LoadGLFunctions goes through a null pointer.
#define PELLUX_GL_DEFINE_FUNCTION(type, name) type name = nullptr;
PFNGLACTIVETEXTUREPROC glActiveTexture = nullptr;
PELLUX_GL_REQUIRED_FUNCTIONS(PELLUX_GL_DEFINE_FUNCTION)
PELLUX_GL_TEXTURE_FUNCTIONS(PELLUX_GL_DEFINE_FUNCTION)
PELLUX_GL_VAO_FUNCTIONS(PELLUX_GL_DEFINE_FUNCTION)
PELLUX_GL_DEBUG_FUNCTIONS(PELLUX_GL_DEFINE_FUNCTION)
#undef PELLUX_GL_DEFINE_FUNCTION

namespace {

// Also free of duplicates. HasGLExtension searches it by halves, so anything that adds a name must
// restore the order.
std::vector<std::string> g_extensions;  // sorted
GLFeatures g_features;
// Read only in PelluxInitOpenGL, so a request made after it waits for the next initialisation.
bool g_debugRequested = false;
// Null means the window layer's lookup is used. A change affects later lookups only; pointers
// already loaded stay as they are.
GLProcResolver g_resolver = nullptr;

const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// glGetString returns null when it fails, for instance for a name the driver does not know. The
// substitute keeps null out of %s and out of the string concatenation in MissingRequiredFunction.
const char* GLText(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "N/A";
}

void* Resolve(const char* name) {
  return g_resolver != nullptr ? g_resolver(name) : PGetGLProcAddress(name);
}

// Without an extension string the list stays empty, so HasGLExtension answers false throughout and
// LoadGLFunctions sets the vertex array and debug pointers to null.
void ReadExtensions() {
  g_extensions.clear();
  const GLubyte* text = glGetString(GL_EXTENSIONS);
  if (text == nullptr) return;
  const char* p = reinterpret_cast<const char*>(text);
  while (*p != '\0') {
    while (IsWhitespace(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !IsWhitespace(*p)) ++p;
    // Blanks at the end of the string lead to one more round that finds no name: "GL_A GL_B "
    // gives two entries, and the third round stops here with p equal to start.
    if (p > start) g_extensions.emplace_back(start, p);
  }
  // Sorting comes first because std::unique removes only neighbouring duplicates.
  std::sort(g_extensions.begin(), g_extensions.end());
  g_extensions.erase(std::unique(g_extensions.begin(), g_extensions.end()), g_extensions.end());
}

const char* SourceName(GLenum source) {
  switch (source) {
    case GL_DEBUG_SOURCE_API:
      return "API";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM:
      return "WNDSYS";
    case GL_DEBUG_SOURCE_SHADER_COMPILER:
      return "COMPILER";
    case GL_DEBUG_SOURCE_THIRD_PARTY:
      return "THIRD_PARTY";
    case GL_DEBUG_SOURCE_APPLICATION:
      return "APP";
    case GL_DEBUG_SOURCE_OTHER:
      return "OTHER";
    default:
      return "UNKNOWN SRC";
  }
}

// Group pushes and pops have no case here: DebugCallback drops the application's own before asking
// for a name, and one from any other source would print as unknown.
const char* TypeName(GLenum type) {
  switch (type) {
    case GL_DEBUG_TYPE_ERROR:
      return "ERROR";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
      return "DEPRECATION";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
      return "UNDEFINED";
    case GL_DEBUG_TYPE_PORTABILITY:
      return "PORTABILITY";
    case GL_DEBUG_TYPE_PERFORMANCE:
      return "PERF";
    case GL_DEBUG_TYPE_OTHER:
      return "OTHER";
    case GL_DEBUG_TYPE_MARKER:
      return "MARKER";
    default:
      return "UNKNOWN TYPE";
  }
}

const char* SeverityName(GLenum severity) {
  switch (severity) {
    case GL_DEBUG_SEVERITY_NOTIFICATION:
      return "NOTICE";
    case GL_DEBUG_SEVERITY_HIGH:
      return "HIGH";
    case GL_DEBUG_SEVERITY_MEDIUM:
      return "MEDIUM";
    case GL_DEBUG_SEVERITY_LOW:
      return "LOW";
    default:
      return "UNKNOWN SEVERITY";
  }
}

// The driver calls this, so the signature and GLAPIENTRY calling convention must match what
// glDebugMessageCallback expects. The message ends with a null character, which is why length is
// not needed.
void GLAPIENTRY DebugCallback(GLenum source, GLenum type, GLuint id, GLenum severity,
                              GLsizei length, const GLchar* message, const void* user) {
  // The program's own annotations: markers, and the groups that wrap every
  // draw (which would otherwise add two log lines per draw call).
  if (source == GL_DEBUG_SOURCE_APPLICATION &&
      (type == GL_DEBUG_TYPE_MARKER || type == GL_DEBUG_TYPE_PUSH_GROUP ||
       type == GL_DEBUG_TYPE_POP_GROUP)) {
    return;
  }
  PLog("[GLDEBUG %s] %s %s %u: %s", SeverityName(severity), SourceName(source), TypeName(type), id,
       message);
}

[[noreturn]] void MissingRequiredFunction(const char* name) {
  // Contexts older than 3.0 do not know these two queries and leave the variables alone, so the
  // zeros are needed; the box then shows 0.0 and the version string below tells the real one.
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  std::string text = std::string("Error: cannot find OpenGL function ") + name +
                     ".\n\nOpenGL info:\n    Version number: " + std::to_string(major) + "." +
                     std::to_string(minor) + "\n    Version string: " + GLText(GL_VERSION) +
                     "\n    SL version: " + GLText(GL_SHADING_LANGUAGE_VERSION) +
                     "\n    Vendor: " + GLText(GL_VENDOR) +
                     "\n    Renderer: " + GLText(GL_RENDERER) +
                     "\n\nPlease check that you meet the minimum system requirements.";
  PMessageBox("ERROR", text.c_str());
  // The program cannot draw: end it as a failure, so that scripts and
  // launchers see it did not run.
  PExitProcess(1);
}

}  // namespace

size_t GLExtensionCount() { return g_extensions.size(); }

// Tries the plain name, then the same name with EXT, so glGenFramebuffers may end up pointing at
// glGenFramebuffersEXT. A missing required function ends the program here; null is returned only
// for an optional one, and the caller must store and test it.
void* loadExtFunc(const char* name, bool required) {
  void* function = Resolve(name);
  if (function == nullptr) {
    std::string extName = std::string(name) + "EXT";
    function = Resolve(extName.c_str());
  }
  if (function != nullptr) return function;
  if (required) MissingRequiredFunction(name);
  PLOG_ERROR("    GL function '%s' not found.", name);
  return nullptr;
}

void SetGLProcResolver(GLProcResolver resolver) { g_resolver = resolver; }

// Compares whole names, case included: "GL_KHR" does not match "GL_KHR_debug". Answers false for
// everything until ReadExtensions has run.
bool HasGLExtension(const char* name) {
  return std::binary_search(g_extensions.begin(), g_extensions.end(), std::string(name));
}

void PelluxSetOpenGLDebugRequested(bool requested) { g_debugRequested = requested; }

// Refers to the live structure, so a kept reference shows the changes made by a later
// initialisation or by PelluxEnableOpenGLDebug.
const GLFeatures& GetGLFeatures() { return g_features; }

// Needs a current context and the list from ReadExtensions. It assigns every pointer anew, so it
// can run again for a new context.
void LoadGLFunctions() {
  PLog("Loading OpenGL functions...");
  // Each macro stringizes its own argument, before the name's macro expansion.
#define PELLUX_GL_LOAD_REQUIRED(type, name) name = reinterpret_cast<type>(loadExtFunc(#name, true));
#define PELLUX_GL_LOAD_OPTIONAL(type, name) \
  name = reinterpret_cast<type>(loadExtFunc(#name, false));
// Clears what an earlier context may have left, so that a null test stays truthful when the new
// driver lacks the extension.
#define PELLUX_GL_FORGET(type, name) name = nullptr;
  PELLUX_GL_LOAD_REQUIRED(PFNGLACTIVETEXTUREPROC, glActiveTexture)
  PELLUX_GL_TEXTURE_FUNCTIONS(PELLUX_GL_LOAD_OPTIONAL)
  PELLUX_GL_REQUIRED_FUNCTIONS(PELLUX_GL_LOAD_REQUIRED)
  if (HasGLExtension("GL_ARB_vertex_array_object")) {
    // The extension is checked first because some platforms return a non-null address even for
    // functions the driver does not support.
    PELLUX_GL_VAO_FUNCTIONS(PELLUX_GL_LOAD_OPTIONAL)
  } else {
    PELLUX_GL_VAO_FUNCTIONS(PELLUX_GL_FORGET)
  }
  if (HasGLExtension("GL_KHR_debug")) {
    PELLUX_GL_DEBUG_FUNCTIONS(PELLUX_GL_LOAD_OPTIONAL)
  } else {
    PELLUX_GL_DEBUG_FUNCTIONS(PELLUX_GL_FORGET)
  }
#undef PELLUX_GL_FORGET
#undef PELLUX_GL_LOAD_OPTIONAL
#undef PELLUX_GL_LOAD_REQUIRED
  PLog("Done loading OpenGL functions.");
}

// The order matters: the extension list decides which functions are loaded, and the feature flags
// are then read from the loaded pointers. The window layer's context must be current before the
// call.
void PelluxInitOpenGL() {
  int32_t screenWidth = 0, screenHeight = 0;
  PGetScreenSize(&screenWidth, &screenHeight);
  PLog("Screen resolution: %dx%d.", screenWidth, screenHeight);
  PLog("OpenGL version %s, SL version %s, vendor %s, renderer %s.", GLText(GL_VERSION),
       GLText(GL_SHADING_LANGUAGE_VERSION), GLText(GL_VENDOR), GLText(GL_RENDERER));

  ReadExtensions();
  PLog("OpenGL extensions:");
  for (const std::string& name : g_extensions) PLog("    %s", name.c_str());

  LoadGLFunctions();
  // Objects of an earlier context are gone with it.
  ForgetRendererState();

  // Starts from the defaults, so no flag of an earlier context survives, debugActive included.
  g_features = GLFeatures();
  g_features.vertexArrayObjects = glGenVertexArrays != nullptr && glBindVertexArray != nullptr &&
                                  glDeleteVertexArrays != nullptr;
  // Tests one pointer for the whole group; the label, group and marker helpers therefore also test
  // the pointer they call.
  g_features.debugOutput = glDebugMessageControl != nullptr;
  g_features.compressedTextures = glCompressedTexImage2D != nullptr;
  g_features.mipmapGeneration = glGenerateMipmap != nullptr;
  // The window layer owns the swap interval; whether the driver takes it is
  // the only way to learn whether it is supported.
  g_features.vsync = PSetSwapInterval(1);

  PLog("OpenGL features:");
  PLog("    compressed texture support: %s", YesNo(g_features.compressedTextures));
  PLog("    mipmap gen support: %s", YesNo(g_features.mipmapGeneration));
  PLog("    VAO support: %s", YesNo(g_features.vertexArrayObjects));
  PLog("    debug support: %s", YesNo(g_features.debugOutput));
  PLog("    VSYNC support: %s", YesNo(g_features.vsync));

  if (g_debugRequested) {
    if (g_features.debugOutput) {
      PLog("OpenGL debugging requested.");
      // Lets labels, groups and markers through. The message callback is not installed here; that
      // takes PelluxEnableOpenGLDebug.
      g_features.debugActive = true;
    } else {
      PLOG_ERROR("OpenGL debug was requested, but debug support is not present.");
    }
  }
}

void PelluxEnableOpenGLDebug(bool enable) {
  if (!g_features.debugOutput) {
    g_features.debugActive = false;
    if (enable) PLOG_ERROR("OpenGL debug was requested, but debug support is not present.");
    return;
  }
  g_features.debugActive = true;
  if (enable) {
    // Makes the driver call back on the calling thread before the GL call returns, so a log line
    // falls next to the call that caused it.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(DebugCallback, nullptr);
    // GL_DONT_CARE three times with no ids selects all messages, including those of low severity,
    // which are off by default.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    PLog("OpenGL debug messages enabled.");
  } else {
    glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(nullptr, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    PLog("OpenGL debug messages disabled.");
  }
}

// kind is an index into the table below, so its order is part of the interface: 0 is a buffer, 4 a
// texture, 6 a renderbuffer. Values outside the table are ignored.
void LabelGLObject(int32_t kind, uint32_t id, const char* label) {
  if (!g_features.debugActive || glObjectLabel == nullptr) return;
  static const GLenum kIdentifiers[] = {GL_BUFFER,  GL_SHADER,      GL_PROGRAM,     GL_VERTEX_ARRAY,
                                        GL_TEXTURE, GL_FRAMEBUFFER, GL_RENDERBUFFER};
  if (kind < 0 || kind >= static_cast<int32_t>(sizeof kIdentifiers / sizeof kIdentifiers[0])) {
    return;
  }
  // A label at or over the driver's limit is an error, not a cut: cut it here.
  static GLint s_maxLength = 0;
  // Asked once and kept for the rest of the run. If the query yields nothing the limit stays 0,
  // labels go out uncut, and the next call asks again.
  if (s_maxLength == 0) glGetIntegerv(GL_MAX_LABEL_LENGTH, &s_maxLength);
  size_t length = strlen(label);
  if (s_maxLength > 0 && length >= static_cast<size_t>(s_maxLength)) {
    // With a limit of 256, a label of 300 characters is cut to 255, and one of 255 passes whole.
    // The length is handed over explicitly, so the cut needs no copy or terminator.
    length = static_cast<size_t>(s_maxLength) - 1;
  }
  glObjectLabel(kIdentifiers[kind], id, static_cast<GLsizei>(length), label);
}

void PushGLDebugGroup(const char* label) {
  if (!g_features.debugActive || glPushDebugGroup == nullptr) return;
  // The length -1 tells the driver that the label ends with a null character. Pair the call with
  // PopGLDebugGroup, and leave debugActive unchanged in between, since both test it.
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, label);
}

void PopGLDebugGroup() {
  if (!g_features.debugActive || glPopDebugGroup == nullptr) return;
  glPopDebugGroup();
}

void InsertGLDebugMarker(const char* text) {
  if (!g_features.debugActive || glDebugMessageInsert == nullptr) return;
  // Source and type match the filter in DebugCallback, so markers reach debugging tools without
  // filling the log.
  glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0,
                       GL_DEBUG_SEVERITY_NOTIFICATION, -1, text);
}
