// Vertex declarations and arrays, the shared quad, shader compilation with
// its prelude, program linking and render targets, on a real context.
#include "engine/render/render_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/render/opengl.h"
#include "tests/engine/render/render_fixture.h"

namespace {

using GetVertexAttribiv = void(GLAPIENTRY*)(GLuint, GLenum, GLint*);
using GetVertexAttribPointerv = void(GLAPIENTRY*)(GLuint, GLenum, void**);
using IsObject = GLboolean(GLAPIENTRY*)(GLuint);
using GetBufferSubData = void(GLAPIENTRY*)(GLenum, GLintptr, GLsizeiptr, void*);
using GetAttribLocation = GLint(GLAPIENTRY*)(GLuint, const GLchar*);
using GetRenderbufferParameteriv = void(GLAPIENTRY*)(GLenum, GLenum, GLint*);

std::string LabelOf(GLenum identifier, GLuint id) {
  char text[64] = {};
  GLsizei length = 0;
  glGetObjectLabel(identifier, id, sizeof text, &length, text);
  return std::string(text, static_cast<size_t>(length));
}

GLint Integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

class RenderUtilsTest : public RenderTest {};

}  // namespace

TEST_F(RenderUtilsTest, AttributeArraysToggleOnlyWhereTheCachedStateDiffers) {
  glBindVertexArray(0);
  auto getAttrib = DriverFunction<GetVertexAttribiv>("glGetVertexAttribiv");
  auto getPointer = DriverFunction<GetVertexAttribPointerv>("glGetVertexAttribPointerv");
  auto Enabled = [&](GLuint slot) {
    GLint value = -1;
    getAttrib(slot, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    return value != 0;
  };
  const float vertices[18] = {};
  uint32_t buffer = CreateVBOWithData(vertices, sizeof vertices, "attribute test");
  ASSERT_NE(buffer, 0u);
  const VertexDeclEntry all[] = {{0, "a", 2, GL_FLOAT, 0, 0, 24},
                                 {1, "b", 2, GL_FLOAT, 8, 0, 24},
                                 {2, "c", 4, GL_UNSIGNED_BYTE, 16, 1, 24},
                                 {}};
  const VertexDeclEntry outer[] = {
      {0, "a", 2, GL_FLOAT, 0, 0, 24}, {2, "c", 4, GL_UNSIGNED_BYTE, 16, 1, 24}, {}};
  const VertexDeclEntry none[] = {{}};

  SetupVertexAttribs(buffer, all, false);
  EXPECT_TRUE(Enabled(0) && Enabled(1) && Enabled(2));
  GLint normalized = 0, size = 0;
  getAttrib(2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
  getAttrib(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
  void* offset = nullptr;
  getPointer(2, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
  EXPECT_EQ(normalized, GL_TRUE);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), 16u);
  EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));

  GLCalls() = GLCallCounts();
  SetupVertexAttribs(buffer, outer, false);
  EXPECT_EQ(GLCalls().enableVertexAttribArray, 0);
  EXPECT_EQ(GLCalls().disableVertexAttribArray, 1);  // slot 1 only
  EXPECT_TRUE(Enabled(0));
  EXPECT_FALSE(Enabled(1));
  EXPECT_TRUE(Enabled(2));

  // The same declaration again toggles nothing.
  SetupVertexAttribs(buffer, outer, false);
  EXPECT_EQ(GLCalls().enableVertexAttribArray, 0);
  EXPECT_EQ(GLCalls().disableVertexAttribArray, 1);

  SetupVertexAttribs(buffer, none, false);
  EXPECT_FALSE(Enabled(0) || Enabled(1) || Enabled(2));
  EXPECT_EQ(GLCalls().disableVertexAttribArray, 3);

  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
}

TEST_F(RenderUtilsTest, DeclarationSlotBeyondTheLimitIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const VertexDeclEntry bad[] = {{8, "a", 2, GL_FLOAT, 0, 0, 8}, {}};
  EXPECT_DEATH(SetupVertexAttribs(0, bad, false), "entry->slot < MAX_VERTEX_ATTRIBUTES");
}

TEST_F(RenderUtilsTest, VertexArrayRecordsItsBuffersAndIsDestroyedWithThem) {
  ASSERT_TRUE(GetGLFeatures().vertexArrayObjects);
  auto isBuffer = DriverFunction<IsObject>("glIsBuffer");
  auto isVertexArray = DriverFunction<IsObject>("glIsVertexArray");
  const float vertices[8] = {};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  uint32_t vertexBuffer = CreateVBOWithData(vertices, sizeof vertices, "vertices");
  GLuint indexBuffer = 0;
  glGenBuffers(1, &indexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const VertexDeclEntry declaration[] = {{1, "v_xy", 2, GL_FLOAT, 0, 0, 8}, {}};

  VertexArray array;
  CreateVertexArray(&array, vertexBuffer, indexBuffer, declaration, "test VAO");
  ASSERT_NE(array.vao, 0u);
  EXPECT_EQ(array.vertexBuffer, vertexBuffer);
  EXPECT_EQ(array.indexBuffer, indexBuffer);
  EXPECT_EQ(array.declaration, declaration);
  EXPECT_EQ(LabelOf(GL_VERTEX_ARRAY, array.vao), "test VAO");
  EXPECT_EQ(LabelOf(GL_BUFFER, vertexBuffer), "vertices");
  EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);  // left unbound

  BindVertexArray(&array);
  EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(array.vao));
  EXPECT_EQ(Integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(indexBuffer));
  GLint enabled = 0;
  DriverFunction<GetVertexAttribiv>("glGetVertexAttribiv")(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED,
                                                           &enabled);
  EXPECT_EQ(enabled, GL_TRUE);
  UnbindVertexArray();
  EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);

  GLuint vao = array.vao;
  DestroyVertexArray(&array);
  EXPECT_EQ(array.vao, 0u);
  EXPECT_EQ(array.vertexBuffer, 0u);
  EXPECT_EQ(array.indexBuffer, 0u);
  EXPECT_FALSE(isVertexArray(vao));
  EXPECT_FALSE(isBuffer(vertexBuffer));
  EXPECT_FALSE(isBuffer(indexBuffer));
  DestroyVertexArray(&array);  // nothing left to delete
}

TEST_F(RenderUtilsTest, GlobalQuadIsTheUnitSquareAsATriangleStrip) {
  const VertexArray* quad = GetGlobalQuad();
  EXPECT_EQ(GetGlobalQuad(), quad);
  ASSERT_NE(quad->vertexBuffer, 0u);
  EXPECT_EQ(quad->indexBuffer, 0u);
  EXPECT_NE(quad->vao, 0u);
  EXPECT_EQ(LabelOf(GL_BUFFER, quad->vertexBuffer), "VBO for global quad");
  EXPECT_EQ(LabelOf(GL_VERTEX_ARRAY, quad->vao), "VAO for global quad");

  const VertexDeclEntry& entry = quad->declaration[0];
  EXPECT_EQ(entry.slot, 0u);
  EXPECT_STREQ(entry.name, "v_position");
  EXPECT_EQ(entry.componentCount, 3);
  EXPECT_EQ(entry.componentType, static_cast<uint32_t>(GL_FLOAT));
  EXPECT_EQ(entry.offset, 0u);
  EXPECT_EQ(entry.normalized, 0);
  EXPECT_EQ(entry.stride, 12);
  EXPECT_EQ(quad->declaration[1].name, nullptr);

  float vertices[12] = {};
  glBindBuffer(GL_ARRAY_BUFFER, quad->vertexBuffer);
  DriverFunction<GetBufferSubData>("glGetBufferSubData")(GL_ARRAY_BUFFER, 0, sizeof vertices,
                                                         vertices);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const float expected[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(vertices[i], expected[i]) << i;
}

TEST_F(RenderUtilsTest, RenderTargetsAreReplacedFreedAndKeepTheBoundFramebuffer) {
  auto isTexture = DriverFunction<IsObject>("glIsTexture");
  auto isFramebuffer = DriverFunction<IsObject>("glIsFramebuffer");
  auto isRenderbuffer = DriverFunction<IsObject>("glIsRenderbuffer");
  auto renderbufferParameter =
      DriverFunction<GetRenderbufferParameteriv>("glGetRenderbufferParameteriv");
  RenderTarget outer;
  ASSERT_TRUE(AllocRenderTarget(&outer, 2, 2, false));
  glBindFramebuffer(GL_FRAMEBUFFER, outer.framebuffer);

  RenderTarget target;
  ASSERT_TRUE(AllocRenderTarget(&target, 16, 8, true));
  EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(outer.framebuffer));
  EXPECT_NE(target.framebuffer, 0u);
  EXPECT_NE(target.texture, 0u);
  EXPECT_NE(target.depthBuffer, 0u);
  EXPECT_EQ(target.width, 16u);
  EXPECT_EQ(target.height, 8u);
  glBindTexture(GL_TEXTURE_2D, target.texture);
  GLint value = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
  EXPECT_EQ(value, 16);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
  EXPECT_EQ(value, 8);
  for (GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER}) {
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    EXPECT_EQ(value, GL_LINEAR);
  }
  for (GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, target.depthBuffer);
  renderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &value);
  EXPECT_EQ(value, GL_DEPTH_COMPONENT16);
  renderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &value);
  EXPECT_EQ(value, 16);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);

  // Drawing into it: the clear colour lands in its texture.
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, 16, 8);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(ReadPixel(target, 15, 7), (Pixel{255, 0, 255, 255}));
  glBindFramebuffer(GL_FRAMEBUFFER, outer.framebuffer);

  // Allocating again replaces every object, here without depth.
  RenderTarget old = target;
  ASSERT_TRUE(AllocRenderTarget(&target, 4, 4, false));
  EXPECT_FALSE(isTexture(old.texture));
  EXPECT_FALSE(isFramebuffer(old.framebuffer));
  EXPECT_FALSE(isRenderbuffer(old.depthBuffer));
  EXPECT_EQ(target.depthBuffer, 0u);
  EXPECT_EQ(target.width, 4u);
  EXPECT_TRUE(isFramebuffer(target.framebuffer));

  old = target;
  FreeRenderTarget(&target);
  EXPECT_EQ(target.framebuffer, 0u);
  EXPECT_EQ(target.texture, 0u);
  EXPECT_FALSE(isTexture(old.texture));
  EXPECT_FALSE(isFramebuffer(old.framebuffer));
  EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(outer.framebuffer));

  // A target that cannot be complete (no pixels) reports it.
  ASSERT_FALSE(AllocRenderTarget(&target, 0, 0, false));
  EXPECT_TRUE(m_log.Contains("Allocated framebuffer is incomplete, status "));
  EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(outer.framebuffer));
  FreeRenderTarget(&target);

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  FreeRenderTarget(&outer);
}

// GLSL 1.10 numbers the line after "#line N" as N + 1, so line n of a part
// is reported as its base + n.
TEST_F(RenderUtilsTest, CompilerMessagesCountLinesPerPartOfThePrelude) {
  struct Case {
    const char* name;
    const char* shader;
    const char* commonAll;     // null: no such file
    const char* commonVertex;  // null: no such file
    const char* expectedLine;
  };
  const char* good = "void main() { gl_Position = vec4(0.0); }\n";
  const Case cases[] = {
      {"own text", "void main() {\n  gl_Position = vec4(0.0);\n  broken here;\n}\n", nullptr,
       nullptr, ":10003("},
      {"own text after both commons", "syntax error\n", "float f_all;\n", "float f_vsh;\n",
       ":10001("},
      {"shader_common.all", good, "float ok;\nnot valid glsl\n", nullptr, ":1002("},
      {"shader_common.vsh", good, "float ok;\n", "not valid glsl\n", ":5001("},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = "case" + std::to_string(index++) + ".pak/";
    WriteInstallFile(folder + "pak_version", "1\n");
    WriteInstallFile(folder + "s.vsh", c.shader);
    if (c.commonAll) WriteInstallFile(folder + "shader_common.all", c.commonAll);
    if (c.commonVertex) WriteInstallFile(folder + "shader_common.vsh", c.commonVertex);
    Package package;
    ASSERT_TRUE(package.Open(folder.substr(0, folder.size() - 1).c_str()));
    LogTail log;
    EXPECT_EQ(CompileShader(&package, "s.vsh", GL_VERTEX_SHADER, {}), 0u);
    EXPECT_TRUE(log.Contains("Shader compile log for file s.vsh:\n")) << log.Added();
    EXPECT_TRUE(log.Contains(c.expectedLine)) << log.Added();
  }
}

TEST_F(RenderUtilsTest, PreludeHoldsPrecisionStubsDefinesAndTheStagesCommonFileOnly) {
  // Each stage sees its own common file and both see shader_common.all;
  // missing defines or a wrong common file stop the compile.
  WritePackageFile("shader_common.all", "#define FROM_ALL 1\n");
  WritePackageFile("shader_common.vsh", "#define FROM_VSH 1\n");
  WritePackageFile("shader_common.fsh", "#define FROM_FSH 1\n");
  WritePackageFile("check.vsh",
                   "#if !defined(FIRST) || !defined(SECOND) || !FROM_ALL || !FROM_VSH || "
                   "defined(FROM_FSH)\n#error prelude\n#endif\n"
                   "attribute highp vec3 v_position;\n"
                   "void main() { gl_Position = vec4(v_position, 1.0); }\n");
  WritePackageFile("check.fsh",
                   "#if !defined(FIRST) || !defined(SECOND) || !FROM_ALL || !FROM_FSH || "
                   "defined(FROM_VSH)\n#error prelude\n#endif\n"
                   "void main() { gl_FragColor = vec4(1.0); }\n");
  Package* package = OpenPackage();
  const VertexDeclEntry declaration[] = {{5, "v_position", 3, GL_FLOAT, 0, 0, 12}, {}};
  uint32_t program = LoadGPUProgram(package, "check", declaration, {"FIRST", "SECOND"});
  ASSERT_NE(program, 0u) << m_log.Added();
  // The declaration's names are bound to their slots before linking.
  EXPECT_EQ(DriverFunction<GetAttribLocation>("glGetAttribLocation")(program, "v_position"), 5);
  EXPECT_EQ(LabelOf(GL_PROGRAM, program), "check");
  glDeleteProgram(program);
  EXPECT_EQ(LoadGPUProgram(package, "check", declaration, {"FIRST"}), 0u);
  EXPECT_TRUE(m_log.Contains("#error prelude")) << m_log.Added();

  // Without common files: only the precision stubs, the defines and the line.
  WriteInstallFile("bare.pak/pak_version", "1\n");
  WriteInstallFile("bare.pak/bare.vsh",
                   "#ifdef FROM_ALL\n#error common\n#endif\n"
                   "void main() { highp float x = 1.0; gl_Position = vec4(x); }\n");
  Package bare;
  ASSERT_TRUE(bare.Open("bare.pak"));
  uint32_t shader = CompileShader(&bare, "bare.vsh", GL_VERTEX_SHADER, {});
  EXPECT_NE(shader, 0u) << m_log.Added();
  EXPECT_EQ(LabelOf(GL_SHADER, shader), "bare.vsh");
  glDeleteShader(shader);
}

TEST_F(RenderUtilsTest, ProgramFailuresAreLoggedAndGiveZero) {
  WritePackageFile("flat.vsh", kFlatVertexShader);
  WritePackageFile("flat.fsh", kFlatFragmentShader);
  WritePackageFile("nofsh.vsh", kFlatVertexShader);
  WritePackageFile("badfsh.vsh", kFlatVertexShader);
  WritePackageFile("badfsh.fsh", "void main() { gl_FragColor = undefined_thing; }\n");
  WritePackageFile("nolink.vsh", kFlatVertexShader);
  WritePackageFile("nolink.fsh", "vec4 helper() { return vec4(1.0); }\n");
  UseAsBasePackage();
  const VertexDeclEntry* declaration = GetGlobalQuad()->declaration;
  struct Case {
    const char* name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"missing",
       {"Failed to load vertex shader 'missing.vsh'.",
        "Failed to compile vertex shader 'missing.vsh'."}},
      {"nofsh",
       {"Failed to load fragment shader 'nofsh.fsh'.",
        "Failed to compile fragment shader 'nofsh.fsh'."}},
      {"badfsh",
       {"Shader compile log for file badfsh.fsh:\n", "undefined_thing",
        "Failed to compile fragment shader 'badfsh.fsh'."}},
      {"nolink", {"Program link log:\n", "Failed to link program 'nolink'."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogTail log;
    // No package: the application's base package.
    EXPECT_EQ(LoadGPUProgram(nullptr, c.name, declaration, {}), 0u);
    for (const std::string& text : c.expected) {
      EXPECT_TRUE(log.Contains(text)) << text << "\n" << log.Added();
    }
  }
  uint32_t program = LoadGPUProgram(nullptr, "flat", declaration, {});
  EXPECT_NE(program, 0u);
  glDeleteProgram(program);
}
