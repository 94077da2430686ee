/*
 * Holds back the OpenGL calls of a frame as a list of words and sends them to the driver only if
 * the list differs from that of the frame on screen. BeginFrame swaps thunks into the loaded entry
 * points and starts recording; the pellux_ functions do the same work for OpenGL 1.1. EndFrame
 * restores the entry points, compares the lists and either drops the frame or replays it. A call
 * that cannot wait goes through Flush, which replays what is held and lets the rest of that frame
 * pass straight to the driver. All of this is plain global state without a lock, so frames and
 * their OpenGL calls belong on one thread.
 */
#include "engine/render/frame_recorder.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/render/gl_functions.h"

// The real OpenGL 1.1 entry points, under their own names from here on.
#undef glDrawArrays
#undef glDrawElements
#undef glClear
#undef glClearColor
#undef glEnable
#undef glDisable
#undef glBlendFunc
#undef glViewport
#undef glScissor
#undef glBindTexture
#undef glTexParameteri
#undef glTexParameterf
#undef glPixelStorei
#undef glTexImage2D
#undef glTexSubImage2D
#undef glReadPixels
#undef glDeleteTextures
#undef glGetIntegerv
#undef glGetError

namespace {

// A frame is written as 32-bit words: an op, then its arguments; uploads
// carry their byte count and bytes, padded to a whole word.
enum Op : uint32_t {
  // Each op is a contract between the function that writes it and its case in Replay: both must
  // agree on the number and order of the words. One word too few or too many and Replay would take
  // an argument for the next op.
  Op_DrawArrays = 1,
  Op_DrawElements,
  Op_Clear,
  Op_ClearColor,
  Op_Enable,
  Op_Disable,
  Op_BlendFunc,
  Op_Viewport,
  Op_Scissor,
  Op_BindTexture,
  Op_TexParameteri,
  Op_TexParameterf,
  Op_PixelStorei,
  Op_ActiveTexture,
  Op_UseProgram,
  Op_Uniform1i,
  Op_Uniform1f,
  Op_Uniform4f,
  Op_Uniform3fv,
  Op_Uniform4fv,
  Op_BindBuffer,
  Op_BufferData,
  Op_VertexAttribPointer,
  Op_EnableVertexAttribArray,
  Op_DisableVertexAttribArray,
  Op_BindFramebuffer,
  Op_BindVertexArray,
};

// The driver's entry points behind the thunks.
struct RealFunctions {
  // Hook fills these when it installs a thunk and they keep their value after the thunk is taken
  // out. A pointer that was null at that time gets no thunk, so no op for it can reach Replay and
  // call a null function.
  PFNGLACTIVETEXTUREPROC activeTexture = nullptr;
  PFNGLUSEPROGRAMPROC useProgram = nullptr;
  PFNGLUNIFORM1IPROC uniform1i = nullptr;
  PFNGLUNIFORM1FPROC uniform1f = nullptr;
  PFNGLUNIFORM4FPROC uniform4f = nullptr;
  PFNGLUNIFORM3FVPROC uniform3fv = nullptr;
  PFNGLUNIFORM4FVPROC uniform4fv = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  PFNGLBUFFERDATAPROC bufferData = nullptr;
  PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray = nullptr;
  PFNGLDISABLEVERTEXATTRIBARRAYPROC disableVertexAttribArray = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLBINDVERTEXARRAYPROC bindVertexArray = nullptr;
  PFNGLCOMPRESSEDTEXIMAGE2DPROC compressedTexImage2D = nullptr;
  PFNGLGENERATEMIPMAPPROC generateMipmap = nullptr;
  PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays = nullptr;
  PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
  PFNGLLINKPROGRAMPROC linkProgram = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLOBJECTLABELPROC objectLabel = nullptr;
  PFNGLOBJECTPTRLABELPROC objectPtrLabel = nullptr;
};
// Replay calls through this table, not through the public entry points, so replayed calls cannot
// be recorded again.
RealFunctions g_real;

// True from BeginFrame until EndFrame or the first Flush, whichever comes first. Every recording
// function tests it to choose between storing a call and passing it on.
bool g_recording = false;
// The calls held back so far in the current frame, in the order they were made.
std::vector<uint32_t> g_frame;
// The calls of the frame on screen; valid only when g_presentedKnown.
std::vector<uint32_t> g_presented;
// Cleared by Flush and Invalidate, set once EndFrame has replayed a whole recorded frame. While it
// is false the next frame is drawn even if its words equal g_presented.
bool g_presentedKnown = false;

// Copies the bits instead of converting the number, so 1.0f becomes 0x3F800000 and comes back
// exactly. Frames are therefore compared by bits: 0.0f and -0.0f count as different.
uint32_t Word(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof(word));
  return word;
}
float Float(uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}
// Offsets into buffer objects, in two words.
uint32_t Low(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
// Widened to 64 bits before the shift, because shifting a 32-bit uintptr_t by 32 is undefined. An
// offset of 0x100000010 gives low word 0x10 and high word 1; with 32-bit pointers the high word is
// 0.
uint32_t High(const void* pointer) {
  return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)) >> 32);
}
const void* Pointer(uint32_t low, uint32_t high) {
  return reinterpret_cast<const void*>(
      static_cast<uintptr_t>((static_cast<uint64_t>(high) << 32) | low));
}

void Put(std::initializer_list<uint32_t> words) { g_frame.insert(g_frame.end(), words); }

void PutBytes(const void* data, size_t size) {
  size_t start = g_frame.size();
  // Rounds up to whole words: 10 bytes take (10 + 3) / 4 = 3 words. The new words start as zero,
  // so the two padding bytes are the same each time and equal uploads compare equal.
  g_frame.resize(start + (size + 3) / 4, 0u);
  // With no bytes nothing was added, and g_frame[start] would lie past the end.
  if (size > 0) std::memcpy(&g_frame[start], data, size);
}

// Walks the list once, each case consuming exactly the words of its op. The frame must not change
// meanwhile, since uniform and buffer data are passed to the driver as pointers into it.
void Replay(const std::vector<uint32_t>& frame) {
  size_t i = 0;
  // C++ does not fix the order in which function arguments are evaluated, so a call below may
  // contain at most one next(). The earlier words are read into locals first; with two reads in
  // one argument list they could be swapped.
  auto next = [&frame, &i]() { return frame[i++]; };
  while (i < frame.size()) {
    switch (next()) {
      case Op_DrawArrays: {
        GLenum mode = next();
        GLint first = static_cast<GLint>(next());
        glDrawArrays(mode, first, static_cast<GLsizei>(next()));
        break;
      }
      case Op_DrawElements: {
        GLenum mode = next();
        GLsizei count = static_cast<GLsizei>(next());
        GLenum type = next();
        uint32_t low = next();
        glDrawElements(mode, count, type, Pointer(low, next()));
        break;
      }
      case Op_Clear:
        glClear(next());
        break;
      case Op_ClearColor: {
        float r = Float(next()), g = Float(next()), b = Float(next());
        glClearColor(r, g, b, Float(next()));
        break;
      }
      case Op_Enable:
        glEnable(next());
        break;
      case Op_Disable:
        glDisable(next());
        break;
      case Op_BlendFunc: {
        GLenum source = next();
        glBlendFunc(source, next());
        break;
      }
      case Op_Viewport:
      case Op_Scissor: {
        // next() has already moved past the op, so the word before i tells which of the two ops
        // sharing this case is being replayed.
        bool viewport = frame[i - 1] == Op_Viewport;
        GLint x = static_cast<GLint>(next()), y = static_cast<GLint>(next());
        GLsizei w = static_cast<GLsizei>(next()), h = static_cast<GLsizei>(next());
        viewport ? glViewport(x, y, w, h) : glScissor(x, y, w, h);
        break;
      }
      case Op_BindTexture: {
        GLenum target = next();
        glBindTexture(target, next());
        break;
      }
      case Op_TexParameteri: {
        GLenum target = next(), name = next();
        glTexParameteri(target, name, static_cast<GLint>(next()));
        break;
      }
      case Op_TexParameterf: {
        GLenum target = next(), name = next();
        glTexParameterf(target, name, Float(next()));
        break;
      }
      case Op_PixelStorei: {
        GLenum name = next();
        glPixelStorei(name, static_cast<GLint>(next()));
        break;
      }
      case Op_ActiveTexture:
        g_real.activeTexture(next());
        break;
      case Op_UseProgram:
        g_real.useProgram(next());
        break;
      case Op_Uniform1i: {
        GLint location = static_cast<GLint>(next());
        g_real.uniform1i(location, static_cast<GLint>(next()));
        break;
      }
      case Op_Uniform1f: {
        GLint location = static_cast<GLint>(next());
        g_real.uniform1f(location, Float(next()));
        break;
      }
      case Op_Uniform4f: {
        GLint location = static_cast<GLint>(next());
        float x = Float(next()), y = Float(next()), z = Float(next());
        g_real.uniform4f(location, x, y, z, Float(next()));
        break;
      }
      case Op_Uniform3fv:
      case Op_Uniform4fv: {
        bool four = frame[i - 1] == Op_Uniform4fv;
        GLint location = static_cast<GLint>(next());
        GLsizei count = static_cast<GLsizei>(next());
        // The floats are used in place and next() does not pass them, so i has to be moved on by
        // hand below. Two vec3 values are six words, so i grows by 2 * 3 = 6.
        const GLfloat* values = reinterpret_cast<const GLfloat*>(&frame[i]);
        four ? g_real.uniform4fv(location, count, values)
             : g_real.uniform3fv(location, count, values);
        i += static_cast<size_t>(count) * (four ? 4 : 3);
        break;
      }
      case Op_BindBuffer: {
        GLenum target = next();
        g_real.bindBuffer(target, next());
        break;
      }
      case Op_BufferData: {
        GLenum target = next(), usage = next();
        uint32_t size = next();
        // Keeps a null pointer apart from real data: null asks the driver for storage without
        // contents, and no data words follow in the list.
        bool hasData = next() != 0;
        g_real.bufferData(target, static_cast<GLsizeiptr>(size), hasData ? &frame[i] : nullptr,
                          usage);
        // The same rounding as in PutBytes, so that the padding is skipped too: 10 bytes move i by
        // 3 words.
        if (hasData) i += (size + 3) / 4;
        break;
      }
      case Op_VertexAttribPointer: {
        GLuint index = next();
        GLint size = static_cast<GLint>(next());
        GLenum type = next();
        GLboolean normalized = static_cast<GLboolean>(next());
        GLsizei stride = static_cast<GLsizei>(next());
        uint32_t low = next();
        g_real.vertexAttribPointer(index, size, type, normalized, stride, Pointer(low, next()));
        break;
      }
      case Op_EnableVertexAttribArray:
        g_real.enableVertexAttribArray(next());
        break;
      case Op_DisableVertexAttribArray:
        g_real.disableVertexAttribArray(next());
        break;
      case Op_BindFramebuffer: {
        GLenum target = next();
        g_real.bindFramebuffer(target, next());
        break;
      }
      case Op_BindVertexArray:
        g_real.bindVertexArray(next());
        break;
      default:
        return;  // cannot happen: only the thunks write frames
    }
  }
}

// Declared ahead because of a circle: Flush calls HookAll, HookAll names the thunks, and many
// thunks call Flush.
void HookAll(bool on);

// Draws what was held back and lets the rest of the frame through.
void Flush() {
  // Makes the call free of effect outside a frame and after an earlier flush, so callers need not
  // test g_recording themselves.
  if (!g_recording) return;
  g_recording = false;
  HookAll(false);
  // Held calls must reach the driver before the call that caused the flush, or the order the
  // program asked for would be lost.
  Replay(g_frame);
  g_frame.clear();
  // The rest of this frame goes unrecorded, so there is no full list for what ends up on screen.
  // Were the flag kept, the next frame could match an older list and be skipped wrongly.
  g_presentedKnown = false;
}

// ---- The thunks of the loaded entry points -----------------------------------------

void APIENTRY ActiveTextureThunk(GLenum unit) {
  if (g_recording) {
    Put({Op_ActiveTexture, unit});
    return;
  }
  // Reached when a caller kept a copy of the thunk's address and uses it after a flush or the end
  // of the frame; g_real still holds the driver's function then. The other recording thunks follow
  // the same pattern.
  g_real.activeTexture(unit);
}
void APIENTRY UseProgramThunk(GLuint program) {
  if (g_recording) {
    Put({Op_UseProgram, program});
    return;
  }
  g_real.useProgram(program);
}
void APIENTRY Uniform1iThunk(GLint location, GLint value) {
  if (g_recording) {
    // A location of -1, which OpenGL ignores, is stored as 0xFFFFFFFF and turns back into -1 in
    // Replay.
    Put({Op_Uniform1i, static_cast<uint32_t>(location), static_cast<uint32_t>(value)});
    return;
  }
  g_real.uniform1i(location, value);
}
void APIENTRY Uniform1fThunk(GLint location, GLfloat value) {
  if (g_recording) {
    Put({Op_Uniform1f, static_cast<uint32_t>(location), Word(value)});
    return;
  }
  g_real.uniform1f(location, value);
}
void APIENTRY Uniform4fThunk(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  if (g_recording) {
    Put({Op_Uniform4f, static_cast<uint32_t>(location), Word(x), Word(y), Word(z), Word(w)});
    return;
  }
  g_real.uniform4f(location, x, y, z, w);
}
void APIENTRY Uniform3fvThunk(GLint location, GLsizei count, const GLfloat* values) {
  if (g_recording) {
    Put({Op_Uniform3fv, static_cast<uint32_t>(location), static_cast<uint32_t>(count)});
    // The values are copied now, because the caller's array may be changed or gone by the time of
    // the replay. For a count of 2 this adds 24 bytes, which is 6 words.
    PutBytes(values, sizeof(GLfloat) * 3 * static_cast<size_t>(count));
    return;
  }
  g_real.uniform3fv(location, count, values);
}
void APIENTRY Uniform4fvThunk(GLint location, GLsizei count, const GLfloat* values) {
  if (g_recording) {
    Put({Op_Uniform4fv, static_cast<uint32_t>(location), static_cast<uint32_t>(count)});
    PutBytes(values, sizeof(GLfloat) * 4 * static_cast<size_t>(count));
    return;
  }
  g_real.uniform4fv(location, count, values);
}
void APIENTRY BindBufferThunk(GLenum target, GLuint buffer) {
  if (g_recording) {
    Put({Op_BindBuffer, target, buffer});
    return;
  }
  g_real.bindBuffer(target, buffer);
}
void APIENTRY BufferDataThunk(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  if (g_recording) {
    // Recorded rather than flushed although it changes a buffer: the bytes travel in the list, so
    // draws before and after it see the right contents on replay. They also take part in the
    // comparison, so a single changed vertex makes the frame count as new.
    Put({Op_BufferData, target, usage, static_cast<uint32_t>(size), data != nullptr ? 1u : 0u});
    if (data != nullptr) PutBytes(data, static_cast<size_t>(size));
    return;
  }
  g_real.bufferData(target, size, data, usage);
}
void APIENTRY VertexAttribPointerThunk(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                       GLsizei stride, const void* pointer) {
  if (g_recording) {
    // Only the value of the pointer is kept, not what it points to. It has to be an offset into
    // the bound buffer; vertices in the program's own memory would be read at replay time, and
    // changes to them would not show in the comparison.
    Put({Op_VertexAttribPointer, index, static_cast<uint32_t>(size), type, normalized,
         static_cast<uint32_t>(stride), Low(pointer), High(pointer)});
    return;
  }
  g_real.vertexAttribPointer(index, size, type, normalized, stride, pointer);
}
void APIENTRY EnableVertexAttribArrayThunk(GLuint index) {
  if (g_recording) {
    Put({Op_EnableVertexAttribArray, index});
    return;
  }
  g_real.enableVertexAttribArray(index);
}
void APIENTRY DisableVertexAttribArrayThunk(GLuint index) {
  if (g_recording) {
    Put({Op_DisableVertexAttribArray, index});
    return;
  }
  g_real.disableVertexAttribArray(index);
}
void APIENTRY BindFramebufferThunk(GLenum target, GLuint framebuffer) {
  if (g_recording) {
    Put({Op_BindFramebuffer, target, framebuffer});
    return;
  }
  g_real.bindFramebuffer(target, framebuffer);
}
void APIENTRY BindVertexArrayThunk(GLuint array) {
  if (g_recording) {
    Put({Op_BindVertexArray, array});
    return;
  }
  g_real.bindVertexArray(array);
}

// Calls that change objects under the held-back draws: those go first.
void APIENTRY CompressedTexImage2DThunk(GLenum target, GLint level, GLenum format, GLsizei width,
                                        GLsizei height, GLint border, GLsizei size,
                                        const void* data) {
  // The list names textures but not their contents, so held draws must run while the old image is
  // still there. Flush also restores the entry points, so later calls in this frame go directly to
  // the driver.
  Flush();
  g_real.compressedTexImage2D(target, level, format, width, height, border, size, data);
}
void APIENTRY GenerateMipmapThunk(GLenum target) {
  // Works on the bound texture, and that bind may still be waiting in the list.
  Flush();
  g_real.generateMipmap(target);
}
void APIENTRY DeleteBuffersThunk(GLsizei n, const GLuint* buffers) {
  // Held draws may still use these buffers. The driver may also give a deleted name to a new
  // object, and equal words would then no longer mean equal contents.
  Flush();
  g_real.deleteBuffers(n, buffers);
}
void APIENTRY DeleteFramebuffersThunk(GLsizei n, const GLuint* framebuffers) {
  Flush();
  g_real.deleteFramebuffers(n, framebuffers);
}
void APIENTRY DeleteRenderbuffersThunk(GLsizei n, const GLuint* renderbuffers) {
  Flush();
  g_real.deleteRenderbuffers(n, renderbuffers);
}
void APIENTRY DeleteVertexArraysThunk(GLsizei n, const GLuint* arrays) {
  Flush();
  g_real.deleteVertexArrays(n, arrays);
}
void APIENTRY DeleteProgramThunk(GLuint program) {
  Flush();
  g_real.deleteProgram(program);
}
void APIENTRY LinkProgramThunk(GLuint program) {
  // Linking resets the program's uniforms and can move their locations, so uniform calls and draws
  // made before it must be carried out against the old link.
  Flush();
  g_real.linkProgram(program);
}
void APIENTRY RenderbufferStorageThunk(GLenum target, GLenum format, GLsizei width,
                                       GLsizei height) {
  Flush();
  g_real.renderbufferStorage(target, format, width, height);
}
void APIENTRY FramebufferTexture2DThunk(GLenum target, GLenum attachment, GLenum textureTarget,
                                        GLuint texture, GLint level) {
  // Attaches to the bound framebuffer; without the flush a held bind would not have happened yet
  // and the texture would be attached to another one.
  Flush();
  g_real.framebufferTexture2D(target, attachment, textureTarget, texture, level);
}
void APIENTRY FramebufferRenderbufferThunk(GLenum target, GLenum attachment,
                                           GLenum renderbufferTarget, GLuint renderbuffer) {
  Flush();
  g_real.framebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
}

// Calls that read the state or need the objects that held-back binds create.
GLenum APIENTRY CheckFramebufferStatusThunk(GLenum target) {
  // The answer is needed at once and concerns the bound framebuffer, so held binds have to be in
  // effect first.
  Flush();
  return g_real.checkFramebufferStatus(target);
}
void APIENTRY ObjectLabelThunk(GLenum identifier, GLuint name, GLsizei length,
                               const GLchar* label) {
  // A name from a glGen function becomes an object only when it is first bound, and labelling it
  // before that is an error.
  Flush();
  g_real.objectLabel(identifier, name, length, label);
}
void APIENTRY ObjectPtrLabelThunk(const void* pointer, GLsizei length, const GLchar* label) {
  Flush();
  g_real.objectPtrLabel(pointer, length, label);
}

// On: keeps each loaded pointer as the real one and puts its thunk in its
// place (a missing optional function stays missing). Off: puts the real one
// back, so that outside a frame the entry points are the driver's own.
template <typename F>
void Hook(bool on, F& entry, F& real, F thunk) {
  // The test against the thunk makes switching on twice harmless. Without it the second pass would
  // store the thunk as the real function, and the thunk would then call itself without end.
  if (on && entry != nullptr && entry != thunk) {
    real = entry;
    entry = thunk;
  } else if (!on && entry == thunk) {
    // Done only where the thunk is in place, so an entry that was missing or has been given
    // another pointer since is left alone.
    entry = real;
  }
}

// A new thunk needs a row here as well as its field in RealFunctions. Switching on reads the
// current pointers each time, so entry points loaded again between frames are picked up by the
// next BeginFrame.
void HookAll(bool on) {
  Hook(on, glActiveTexture, g_real.activeTexture, &ActiveTextureThunk);
  Hook(on, glUseProgram, g_real.useProgram, &UseProgramThunk);
  Hook(on, glUniform1i, g_real.uniform1i, &Uniform1iThunk);
  Hook(on, glUniform1f, g_real.uniform1f, &Uniform1fThunk);
  Hook(on, glUniform4f, g_real.uniform4f, &Uniform4fThunk);
  Hook(on, glUniform3fv, g_real.uniform3fv, &Uniform3fvThunk);
  Hook(on, glUniform4fv, g_real.uniform4fv, &Uniform4fvThunk);
  Hook(on, glBindBuffer, g_real.bindBuffer, &BindBufferThunk);
  Hook(on, glBufferData, g_real.bufferData, &BufferDataThunk);
  Hook(on, glVertexAttribPointer, g_real.vertexAttribPointer, &VertexAttribPointerThunk);
  Hook(on, glEnableVertexAttribArray, g_real.enableVertexAttribArray,
       &EnableVertexAttribArrayThunk);
  Hook(on, glDisableVertexAttribArray, g_real.disableVertexAttribArray,
       &DisableVertexAttribArrayThunk);
  Hook(on, glBindFramebuffer, g_real.bindFramebuffer, &BindFramebufferThunk);
  Hook(on, glBindVertexArray, g_real.bindVertexArray, &BindVertexArrayThunk);
  Hook(on, glCompressedTexImage2D, g_real.compressedTexImage2D, &CompressedTexImage2DThunk);
  Hook(on, glGenerateMipmap, g_real.generateMipmap, &GenerateMipmapThunk);
  Hook(on, glDeleteBuffers, g_real.deleteBuffers, &DeleteBuffersThunk);
  Hook(on, glDeleteFramebuffers, g_real.deleteFramebuffers, &DeleteFramebuffersThunk);
  Hook(on, glDeleteRenderbuffers, g_real.deleteRenderbuffers, &DeleteRenderbuffersThunk);
  Hook(on, glDeleteVertexArrays, g_real.deleteVertexArrays, &DeleteVertexArraysThunk);
  Hook(on, glDeleteProgram, g_real.deleteProgram, &DeleteProgramThunk);
  Hook(on, glLinkProgram, g_real.linkProgram, &LinkProgramThunk);
  Hook(on, glRenderbufferStorage, g_real.renderbufferStorage, &RenderbufferStorageThunk);
  Hook(on, glFramebufferTexture2D, g_real.framebufferTexture2D, &FramebufferTexture2DThunk);
  Hook(on, glFramebufferRenderbuffer, g_real.framebufferRenderbuffer,
       &FramebufferRenderbufferThunk);
  Hook(on, glCheckFramebufferStatus, g_real.checkFramebufferStatus, &CheckFramebufferStatusThunk);
  Hook(on, glObjectLabel, g_real.objectLabel, &ObjectLabelThunk);
  Hook(on, glObjectPtrLabel, g_real.objectPtrLabel, &ObjectPtrLabelThunk);
}

}  // namespace

// ---- OpenGL 1.1 ----------------------------------------------------------------------

void pellux_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  if (g_recording) {
    Put({Op_DrawArrays, mode, static_cast<uint32_t>(first), static_cast<uint32_t>(count)});
    return;
  }
  // With the macro names undefined at the top, this is the library's own function and not a call
  // back into this one. These functions need no hooking: they test g_recording on each call.
  glDrawArrays(mode, first, count);
}
void pellux_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (g_recording) {
    // The indices themselves are not copied, so they must lie in a bound element buffer, with the
    // pointer as the offset into it.
    Put({Op_DrawElements, mode, static_cast<uint32_t>(count), type, Low(indices), High(indices)});
    return;
  }
  glDrawElements(mode, count, type, indices);
}
void pellux_glClear(GLbitfield mask) {
  if (g_recording) {
    Put({Op_Clear, mask});
    return;
  }
  glClear(mask);
}
void pellux_glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  if (g_recording) {
    Put({Op_ClearColor, Word(red), Word(green), Word(blue), Word(alpha)});
    return;
  }
  glClearColor(red, green, blue, alpha);
}
void pellux_glEnable(GLenum cap) {
  if (g_recording) {
    // State calls are kept even when they change nothing. Two frames that look alike but set their
    // state in another order therefore count as different.
    Put({Op_Enable, cap});
    return;
  }
  glEnable(cap);
}
void pellux_glDisable(GLenum cap) {
  if (g_recording) {
    Put({Op_Disable, cap});
    return;
  }
  glDisable(cap);
}
void pellux_glBlendFunc(GLenum sfactor, GLenum dfactor) {
  if (g_recording) {
    Put({Op_BlendFunc, sfactor, dfactor});
    return;
  }
  glBlendFunc(sfactor, dfactor);
}
void pellux_glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  if (g_recording) {
    // A negative origin survives the trip: -1 is stored as 0xFFFFFFFF and cast back to -1 on
    // replay.
    Put({Op_Viewport, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
         static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
    return;
  }
  glViewport(x, y, width, height);
}
void pellux_glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  if (g_recording) {
    Put({Op_Scissor, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
         static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
    return;
  }
  glScissor(x, y, width, height);
}
void pellux_glBindTexture(GLenum target, GLuint texture) {
  if (g_recording) {
    // Only the name is compared. That is enough within a frame because calls that change a
    // texture's image flush first.
    Put({Op_BindTexture, target, texture});
    return;
  }
  glBindTexture(target, texture);
}
void pellux_glTexParameteri(GLenum target, GLenum name, GLint param) {
  if (g_recording) {
    Put({Op_TexParameteri, target, name, static_cast<uint32_t>(param)});
    return;
  }
  glTexParameteri(target, name, param);
}
void pellux_glTexParameterf(GLenum target, GLenum name, GLfloat param) {
  if (g_recording) {
    Put({Op_TexParameterf, target, name, Word(param)});
    return;
  }
  glTexParameterf(target, name, param);
}
void pellux_glPixelStorei(GLenum name, GLint param) {
  if (g_recording) {
    Put({Op_PixelStorei, name, static_cast<uint32_t>(param)});
    return;
  }
  glPixelStorei(name, param);
}
void pellux_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                         GLsizei height, GLint border, GLenum format, GLenum type,
                         const void* pixels) {
  // The bind that selects the texture and the unpack alignment for its rows may both be held back.
  // Flush applies them, so the image goes to the right texture and is read with the right row
  // length.
  Flush();
  glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void pellux_glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const void* pixels) {
  // Draws recorded earlier in the frame must show the texture as it was before this change, so
  // they are sent first.
  Flush();
  glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}
void pellux_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* pixels) {
  // The pixels read have to include the draws held back so far.
  Flush();
  glReadPixels(x, y, width, height, format, type, pixels);
}
void pellux_glDeleteTextures(GLsizei n, const GLuint* textures) {
  Flush();
  glDeleteTextures(n, textures);
}
void pellux_glGetIntegerv(GLenum name, GLint* values) {
  // The value asked for may be one that a held call sets, such as the bound texture or the
  // viewport. Any query inside a frame thus costs that frame its chance to be skipped.
  Flush();
  glGetIntegerv(name, values);
}
GLenum pellux_glGetError() {
  // Held calls can raise errors only once they reach the driver. A program that checks for errors
  // in every frame will have every frame drawn.
  Flush();
  return glGetError();
}

// ---- The recorder --------------------------------------------------------------------

namespace FrameRecorder {

// Calls still held from a frame that was not ended are discarded here. g_presented is left as it
// is, since EndFrame compares the new list with it.
void BeginFrame() {
  g_frame.clear();
  HookAll(true);
  g_recording = true;
}

// Returns true when the frame was sent to the driver, false when it equals the one on screen and
// nothing was sent. After false the OpenGL state is also untouched, so the frame's own state
// changes have not taken place.
bool EndFrame() {
  if (!g_recording) return true;  // flushed: drawn as it came
  g_recording = false;
  HookAll(false);
  // If frame A is drawn and A is recorded again, the second EndFrame returns false; a following
  // frame B differs, is replayed and becomes the one to compare with. State set outside the frames
  // is not part of the comparison.
  if (g_presentedKnown && g_frame == g_presented) return false;
  Replay(g_frame);
  // Swapping keeps the memory of both lists for reuse instead of copying the words; the old list,
  // now in g_frame, is emptied next.
  g_presented.swap(g_frame);
  g_frame.clear();
  g_presentedKnown = true;
  return true;
}

// Forces the next recorded frame to be drawn. It is needed when the screen or an object changes
// outside a frame, because Flush returns early there and leaves the flag set.
void Invalidate() { g_presentedKnown = false; }

// Turns false at the first flush, so within a frame it tells whether the calls are still being
// held back, not whether EndFrame is still to come.
bool IsRecording() { return g_recording; }

}  // namespace FrameRecorder
