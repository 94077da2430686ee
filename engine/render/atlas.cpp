#include "engine/render/atlas.h"

// No page is decoded away from the main thread yet, so the queue stays empty.
void Atlas::InitUploadQueue() {}
void Atlas::UploadPendingPages() {}
void Atlas::ShutdownUploadQueue() {}
