#include "engine/app/sound.h"

// No sound system yet: every operation does nothing, as without a device.
bool Sound::Initialize() { return false; }
void Sound::RunFrame() {}
void Sound::Shutdown() {}
