// The sound system.
#pragma once

class Sound {
 public:
  // Starts the sound system; false when there is none (the program runs silently).
  static bool Initialize();
  // Once a frame: the system's update.
  static void RunFrame();
  // Releases the sound system.
  static void Shutdown();
};
