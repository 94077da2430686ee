// OpenAL Soft and FFmpeg, opened when sound first needs them.
//
// Linked the usual way those libraries (and the hundred-odd libraries FFmpeg
// depends on) are loaded before main and delay the first frame by tens of
// milliseconds. Instead this file defines the few functions the sound device
// and decoder call, each forwarding to the library opened on first use. The
// definitions are hidden in the executable, so a program that also links the
// libraries (the tests encode sounds with FFmpeg) reaches the same functions.
#pragma once

#include <string>

// Opens the sound libraries and finds every function this program calls in
// them; true when all are there. Safe from any thread; the work is done
// once, later calls give the first answer (and `error` the first failure).
bool LoadSoundLibraries(std::string* error = nullptr);
