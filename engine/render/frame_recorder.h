// Frames that repeat the one on screen are not drawn again.
//
// An idle screen issues the same OpenGL calls every frame, and on a software
// rasteriser each full-window layer costs milliseconds. Between BeginFrame
// and EndFrame the calls that bind, set state, upload buffers and draw are
// written down instead of made. A frame whose calls match the presented
// frame's, call for call and byte for byte, is dropped: the window shows it
// already, and the driver's state is what the frame would leave. Any other
// frame is made at its end, in order, and presented.
//
// Calls that read the driver's state or change objects under the held-back
// draws (texture uploads, deletions, queries, labels, reading pixels) first
// make what was held back and let the rest of the frame through. Such a
// frame is presented, and the next one is drawn too: there is nothing to
// compare it with.
//
// Vertex data must come from buffer objects: only offsets are written down.
// Main thread only, like all drawing. Outside a frame every call goes
// straight to the driver, and the loaded entry points are the driver's own.
#pragma once

#include <cstdint>

namespace FrameRecorder {

void BeginFrame();
// True when the frame was drawn and must be presented; false when it repeats
// the presented frame and nothing was drawn.
bool EndFrame();
// The window's pixels were lost or are needed (exposed, read back): the next
// frame is drawn whatever it holds.
void Invalidate();

bool IsRecording();

}  // namespace FrameRecorder
