// Texture atlases: the upload queue that carries pages decoded on loader
// threads to the main thread.
#pragma once

class Atlas {
 public:
  // Application start-up: enables the queue.
  static void InitUploadQueue();
  // Once a frame on the main thread: uploads queued pages within the budget.
  static void UploadPendingPages();
  // Application shutdown: empties and disables the queue.
  static void ShutdownUploadQueue();
};
