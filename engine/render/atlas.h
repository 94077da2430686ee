// Texture atlases: page images (PNG or JPEG, each with an optional chain of
// pre-made mip images) and the named rectangles on them, the slots.
//
// Atlases are shared: Atlas::Get returns the one already loaded for the same
// package and name and counts a reference; the last Release deletes it. They
// are usually made on a scene's loading thread, which may decode images but
// must not touch OpenGL: its decoded pages wait in the upload queue, which the
// main thread drains every frame within a time budget. Pages loaded on the
// main thread are uploaded at once.
//
// Files, for an atlas N in a package:
//   N.xml            the description (optional, see Atlas::Load)
//   B.png / B.jpg    the full image of a page with base name B: N itself for
//                    a single page, else N + "_" + page number (from 0)
//   B-mipM.png/.jpg  mip M (1 to 15), each half the size of the one before
//                    (remainder dropped, at least 1 pixel)
// PNG is tried before JPEG at every level.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/support/vector_math.h"

class Package;
class PackageFile;

// The number of finest mip levels skipped when a page has more (0 by
// default); set once by the application at start-up.
extern uint32_t g_textureLODBias;

class Atlas {
 public:
  static constexpr int32_t kMaxMips = 16;
  // The largest page image accepted, in either direction; larger headers are
  // refused before anything is decoded.
  static constexpr int32_t kMaxImageSize = 8192;

  // Texture coordinates of the page (0 to 1), except the pixel size.
  struct SlotInfo {
    float width = 0.0f, height = 0.0f;
    float x = 0.0f, y = 0.0f;  // top-left corner
    Vector2 pivot;             // (0, 0) unless given; "center" is (0.5, 0.5)
    float pixelWidth = 0.0f, pixelHeight = 0.0f;
    std::string name;  // may be empty
    int32_t page = 0;
  };

  struct Page {
    uint32_t texture = 0;  // 0 until uploaded
    // One byte per pixel of the first loaded mip, for 4-channel PNG pages
    // only (empty otherwise).
    std::vector<uint8_t> alphaMask;
    float alphaMaskWidth = 0.0f, alphaMaskHeight = 0.0f;
    int32_t width = 0, height = 0, channels = 0;  // of the first loaded mip
    uint32_t numMips = 0;
    uint32_t glFormat = 0;  // GL_ALPHA, GL_RGB or GL_RGBA
    // Decoded levels waiting for upload (16-byte aligned, free()d once uploaded).
    uint8_t* pixels[kMaxMips] = {};
  };

  // The shared atlas of that package and name, loaded on first use; each
  // successful call adds a reference. Null (logged) when it cannot be loaded.
  static Atlas* Get(Package* package, const char* name);

  int32_t AddRef();
  // The references left; at 0 the atlas is deleted.
  int32_t Release();

  // The slot of that exact name, or -1. Of slots sharing a name, the first
  // in description order.
  int32_t FindSlot(const char* name) const;
  // The alpha under a point of the slot (u, v from 0 to 1 across it); 255 on
  // pages without an alpha mask (and for a slot index out of range). On the
  // main thread a page not yet decoded is waited for, as for a draw.
  uint8_t GetAlpha(int32_t slot, Vector2 uv) const;

  const std::string& GetName() const { return m_name; }
  int32_t GetRefCount() const;
  const std::vector<SlotInfo>& GetSlots() const { return m_slots; }
  const std::vector<Page>& GetPages() const { return m_pages; }
  // The texture of a page, for drawing. On the main thread a page not yet
  // up is waited for (WaitUntilDrawable): nothing draws a page it lacks.
  uint32_t GetPageTexture(int32_t page) const {
    uint32_t texture = m_pages[page].texture;
    return texture != 0 || m_drawable.load(std::memory_order_relaxed) ? texture
                                                                       : DrawablePageTexture(page);
  }

  // Loading; Get calls these. Load reads the description (or takes the image
  // of that name as one page with one slot covering it). LoadPage loads page
  // `pageIndex` (-1: page 0 under `baseName` itself, else baseName + "_" +
  // index) and, when `fullSize` is given, stores the page's full pixel size
  // there (width, height) as if no level had been skipped.
  bool Load(Package* package, const char* name);
  bool LoadPage(int32_t pageIndex, Package* package, const char* baseName, int32_t* fullSize);
  // Pages 0 to numPages - 1 with LoadPage; away from the main thread they
  // decode side by side.
  bool LoadPages(int32_t numPages, Package* package, const char* baseName);
  // Decoders; the pixels are 16-byte aligned and free()d by the caller, null
  // on failure (logged with the atlas name). LoadPNG fills `alphaMask` (when
  // given) for 4-channel images.
  uint8_t* LoadPNG(PackageFile* file, int32_t* width, int32_t* height, int32_t* channels,
                   std::vector<uint8_t>* alphaMask);
  uint8_t* LoadJPG(PackageFile* file, int32_t* width, int32_t* height, int32_t* channels);
  // The same decoders without an atlas (no window or GL either); `name`
  // labels the log lines.
  static uint8_t* DecodePNG(PackageFile* file, const char* name, int32_t* width, int32_t* height,
                            int32_t* channels, std::vector<uint8_t>* alphaMask);
  static uint8_t* DecodeJPG(PackageFile* file, const char* name, int32_t* width, int32_t* height,
                            int32_t* channels);

  // Deferred page loads, for a scene's loading thread. Between these two
  // calls on one thread, Get returns an atlas as soon as its description is
  // read while its pages decode on a thread of their own (a few atlases at a
  // time), so that the atlases of one scene decode side by side while the
  // caller goes on building it. FinishDeferredLoads waits for every such
  // load the thread started and returns false when one of them failed
  // (logged). Another thread that gets such an atlas meanwhile waits for
  // its pages. Atlases without a description, and packages without a name
  // (nothing to open again), load at once as before.
  static void BeginDeferredLoads();
  static bool FinishDeferredLoads();
  // Background loads, for what a screen does not show at first. While on
  // (between the two calls above), an atlas that Get starts loading on this
  // thread holds its pages back until StartBackgroundLoads; one held back
  // that Get is asked for again while off loads at once.
  static void SetBackgroundLoads(bool on);
  static bool IsLoadingInBackground();
  // After FinishDeferredLoads: the held pages decode on threads of their own,
  // queued for upload behind every other page; they never need the main
  // thread, so it may wait for them. FinishBackgroundLoads waits until they
  // are decoded (failures are logged and leave the pages without texture).
  static void StartBackgroundLoads();
  static void FinishBackgroundLoads();

  // The upload queue. InitUploadQueue enables it (application start-up);
  // UploadPendingPages uploads queued pages on the main thread once a frame,
  // background pages last, stopping after the first page that ends past
  // 20 ms; HasPendingUploads tells whether any page waits, and WaitForUploads
  // blocks a loading thread until no page but background ones waits (or the
  // queue is disabled), woken by the upload that takes the last; it must not
  // be called on the main thread; ShutdownUploadQueue empties and disables
  // it. While disabled, pages decoded away from the main thread are not
  // queued. An atlas that Get returns on the main thread has its queued
  // pages uploaded at once, and elsewhere, outside a background list, has
  // them queued with the others.
  static void InitUploadQueue();
  static void UploadPendingPages();
  static bool HasPendingUploads();
  static void WaitForUploads();
  // The atlases loaded and the pages waiting, queue enabled or not.
  static size_t GetRegisteredCount();
  static size_t GetQueuedPageCount();
  static void ShutdownUploadQueue();

  // The clock that the upload budget is measured with (nanoseconds); null
  // restores the monotonic clock. For tests of the budget.
  using UploadClock = uint64_t (*)();
  static void SetUploadClock(UploadClock clock);

 private:
  explicit Atlas(const char* key);
  ~Atlas();
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;

  friend class DeferredLoads;
  struct DeferredLoad;
  // Load without the pages of a described atlas: their count goes to
  // `deferredPages` for LoadPageImages (0 when they were loaded here).
  bool LoadDescription(Package* package, const char* name, int32_t* deferredPages);
  bool LoadPageImages(int32_t numPages, Package* package, const char* name);
  static void RunDeferredLoad(void* load);
  // What Get does with an atlas it shares or loaded at once, outside
  // background loads: a held load of the thread starts, and queued pages
  // are uploaded now on the main thread or queued ahead elsewhere.
  void Shared();
  uint32_t DrawablePageTexture(int32_t page) const;
  void WaitUntilDecoded() const;
  // On the main thread: waits until the atlas's pages are decoded and
  // uploads those still queued at once, so that it can be drawn.
  void WaitUntilDrawable();
  // Under the queue lock.
  static void ClearQueue();
  void EnqueuePage(int32_t pageIndex);
  void UploadQueuedPages();
  void PromoteQueuedPages();

  void CreatePageTexture(int32_t pageIndex);
  void SetPageTextureParams(int32_t pageIndex);
  void UploadPage(int32_t pageIndex);

  std::string m_name;  // package name, "/", atlas name
  int32_t m_refCount = 1;
  std::vector<Page> m_pages;
  std::vector<SlotInfo> m_slots;
  std::vector<int32_t> m_nameIndex;  // named slots, sorted by name (strcmp)
  // Under the registry lock: the thread whose deferred load is decoding the
  // pages, 0 once they are done.
  uint32_t m_decodingThread = 0;
  // Under the queue lock: its pages in the queue, and whether pages it
  // queues from now on go behind the others.
  int32_t m_queuedPages = 0;
  bool m_background = false;
  // Set on the main thread once WaitUntilDrawable found every page up (or
  // failed for good): textures still 0 then stay so.
  std::atomic<bool> m_drawable{false};
};
