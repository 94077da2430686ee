// Atlases: the registry, descriptions, page loading and the upload queue.
// The image decoders are in atlas_images.cpp.
#include "engine/render/atlas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include "engine/filesystem/package.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/threads.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/support/xml.h"

uint32_t g_textureLODBias = 0;

namespace {

// A description may not ask for more pages than this (each page needs files
// of its own, so a larger count is a broken file, not a big atlas).
constexpr int64_t kMaxPages = 4096;
constexpr size_t kLongestFileSuffix = sizeof "_4095-mip15.png" - 1;
// Room reserved for the slots a description announces, at most.
constexpr int64_t kMaxReservedSlots = 4096;
constexpr double kUploadBudgetMs = 20.0;

struct QueuedPage {
  Atlas* atlas;
  int32_t page;
  bool background;
};

// The process-wide state: the registry, then the upload queue.
struct AtlasGlobals {
  AtlasGlobals() {
    PInitCriticalSection(&registryLock);
    PInitCriticalSection(&queueLock);
    PInitCondition(&queueEmptied);
    PInitCondition(&decoded);
  }

  // The registry and every atlas's reference count.
  PCriticalSection registryLock;
  std::map<std::string, Atlas*> registry;
  // Announced whenever a deferred load has finished decoding its pages.
  PCondition decoded;

  // The upload queue (background pages behind the others), and the textures
  // of atlases deleted away from the main thread, which only the main thread
  // may delete.
  PCriticalSection queueLock;
  std::deque<QueuedPage> queue;
  size_t foregroundQueued = 0;
  std::vector<uint32_t> orphanTextures;
  bool queueEnabled = false;
  // Announced whenever the last page that is not a background one leaves
  // the queue, and when the queue is disabled.
  PCondition queueEmptied;
};

AtlasGlobals g_atlasGlobals;

AtlasGlobals& Globals() { return g_atlasGlobals; }

Atlas::UploadClock g_uploadClock = nullptr;

bool IsMainThread();

}  // namespace

// The pages of one atlas, decoded through an opening of the package of its
// own (a package serves one thread).
struct Atlas::DeferredLoad {
  Atlas* atlas;
  std::string packageName;
  std::string name;
  int32_t pages;
  bool loaded = false;
  PThreadHandle thread = nullptr;
};

// The deferred loads that one thread started, at most kAtOnce decoding at a
// time: each holds a page image or more in memory. Background loads are held
// until StartHeld, then run on a thread of their own, kAtOnce at a time too.
class DeferredLoads {
 public:
  static constexpr size_t kAtOnce = 6;

  void Start(Atlas::DeferredLoad* load);
  void Hold(Atlas::DeferredLoad* load) { m_held.push_back(load); }
  // Starts the held load of that atlas now, if there is one.
  void Promote(Atlas* atlas);
  // Waits for every started load; false when one failed.
  bool FinishAll();
  void StartHeld();
  void FinishHeld();

  bool active = false;
  // While set, new loads are held for StartHeld.
  bool background = false;

 private:
  void Finish(size_t index);
  static void RunHeld(void* loads);

  std::vector<Atlas::DeferredLoad*> m_running;
  std::vector<Atlas::DeferredLoad*> m_held;
  PThreadHandle m_heldRunner = nullptr;
  bool m_failed = false;
};

namespace {

DeferredLoads& ThreadDeferredLoads() {
  thread_local DeferredLoads loads;
  return loads;
}

uint64_t UploadNow() { return g_uploadClock != nullptr ? g_uploadClock() : PGetTimeNs(); }

double MillisecondsBetween(uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) / 1e6;
}

bool IsMainThread() { return PGetCurrentThreadID() == PGetMainThreadID(); }

// Three-byte texels are kept as four: a software rasteriser samples four-byte
// texels on its fast path (a full-window RGB picture costs it twice as much),
// and graphics cards store RGB that way anyway.
GLint StoredFormat(uint32_t glFormat) {
  return static_cast<GLint>(glFormat == GL_RGB ? GL_RGBA : glFormat);
}

// Called with the queue lock held, on the main thread.
void DeleteOrphanTextures(AtlasGlobals& globals) {
  for (uint32_t texture : globals.orphanTextures) {
    GLuint id = texture;
    glDeleteTextures(1, &id);
  }
  globals.orphanTextures.clear();
}

// Numbers in attributes: leading white space skipped, then the number, then
// nothing but white space.
bool ParseDecimal(const char* text, float* value, const char** rest = nullptr) {
  if (text == nullptr) return false;
  const char* start = SkipWhitespace(text);
  char* end = nullptr;
  float parsed = strtof(start, &end);
  if (end == start) return false;
  if (rest != nullptr) {
    *rest = end;
  } else if (*SkipWhitespace(end) != '\0') {
    return false;
  }
  *value = parsed;
  return true;
}

bool ParseInteger(const char* text, int64_t* value) {
  return text != nullptr && ParseWholeNumber(text, value);
}

void LevelFileName(char* buffer, size_t size, const char* base, int32_t level,
                   const char* extension) {
  if (level == 0) {
    FormatText(buffer, size, "%s.%s", base, extension);
  } else {
    FormatText(buffer, size, "%s-mip%d.%s", base, level, extension);
  }
}

}  // namespace

Atlas::Atlas(const char* key) : m_name(key) {}

Atlas::~Atlas() {
  AtlasGlobals& globals = Globals();
  bool mainThread = IsMainThread();
  {
    // Pages still queued must not be uploaded into a deleted atlas.
    PScopedLock lock(&globals.queueLock);
    auto& queue = globals.queue;
    for (const QueuedPage& entry : queue) {
      if (entry.atlas == this && !entry.background) --globals.foregroundQueued;
    }
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [this](const QueuedPage& entry) { return entry.atlas == this; }),
                queue.end());
    m_queuedPages = 0;
    if (globals.foregroundQueued == 0) PWakeAll(&globals.queueEmptied);
    if (!mainThread) {
      for (Page& page : m_pages) {
        if (page.texture != 0) globals.orphanTextures.push_back(page.texture);
        page.texture = 0;
      }
    }
  }
  for (Page& page : m_pages) {
    if (page.texture != 0) {
      GLuint texture = page.texture;
      glDeleteTextures(1, &texture);
    }
    for (uint8_t*& pixels : page.pixels) {
      free(pixels);
      pixels = nullptr;
    }
  }
}

Atlas* Atlas::Get(Package* package, const char* name) {
  if (package == nullptr) {
    PLOG_ERROR("NULL package for name '%s'.", name);
    return nullptr;
  }
  // A name cut to fit the key (or one of the file names made from it) would
  // name another atlas: refuse it. The longest file name adds a page, a mip
  // level and an extension ("_4095-mip15.png").
  char key[256];
  if (FormatText(key, sizeof key, "%s/%s", package->GetName().c_str(), name) < 0 ||
      strlen(name) + kLongestFileSuffix >= sizeof key) {
    PLOG_ERROR("Atlas name '%s' is too long.", name);
    return nullptr;
  }
  AtlasGlobals& globals = Globals();
  const uint32_t thread = PGetCurrentThreadID();
  DeferredLoads& deferred = ThreadDeferredLoads();
  const bool background = deferred.active && deferred.background;
  // Pages that another thread's deferred load still decodes are waited for
  // (a background list waits later, when its layer is drawn); the thread's
  // own come together when it finishes its loads.
  auto share = [&](Atlas* atlas) {
    ++atlas->m_refCount;
    while (!background && atlas->m_decodingThread != 0 && atlas->m_decodingThread != thread) {
      PWaitCondition(&globals.decoded, &globals.registryLock);
    }
  };
  Atlas* atlas = nullptr;
  {
    PScopedLock lock(&globals.registryLock);
    auto found = globals.registry.find(key);
    if (found != globals.registry.end()) {
      atlas = found->second;
      share(atlas);
    }
  }
  if (atlas != nullptr) {
    if (!background) atlas->Shared();
    return atlas;
  }
  bool defer = deferred.active && !package->GetName().empty();
  // Loading takes long; the registry stays open meanwhile.
  atlas = new Atlas(key);
  int32_t pages = 0;
  if (!atlas->LoadDescription(package, name, &pages) ||
      (!defer && pages > 0 && !atlas->LoadPageImages(pages, package, name))) {
    delete atlas;
    return nullptr;
  }
  bool start = false;
  {
    PScopedLock lock(&globals.registryLock);
    auto [where, inserted] = globals.registry.emplace(key, atlas);
    if (!inserted) {
      // Another thread loaded the same atlas meanwhile: share that one.
      delete atlas;
      atlas = where->second;
      share(atlas);
    } else if (defer && pages > 0) {
      // The load holds a reference of its own until its pages are done.
      atlas->m_decodingThread = thread;
      ++atlas->m_refCount;
      start = true;
    }
  }
  if (!start) {
    if (!background) atlas->Shared();
    return atlas;
  }
  auto* load = new DeferredLoad{atlas, package->GetName(), name, pages};
  if (background) {
    {
      PScopedLock lock(&globals.queueLock);
      atlas->m_background = true;
    }
    deferred.Hold(load);
  } else {
    // Outside the lock: starting may wait for an earlier load, which takes it.
    deferred.Start(load);
  }
  return atlas;
}

void Atlas::Shared() {
  DeferredLoads& deferred = ThreadDeferredLoads();
  if (deferred.active) deferred.Promote(this);
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.queueLock);
  if (!globals.queueEnabled || m_queuedPages == 0) {
    m_background = false;
    return;
  }
  if (IsMainThread()) {
    UploadQueuedPages();
  } else {
    PromoteQueuedPages();
  }
}

void Atlas::EnqueuePage(int32_t pageIndex) {
  AtlasGlobals& globals = Globals();
  auto& queue = globals.queue;
  if (m_background) {
    queue.push_back({this, pageIndex, true});
  } else {
    // Ahead of every background page.
    auto at = std::find_if(queue.begin(), queue.end(),
                           [](const QueuedPage& entry) { return entry.background; });
    queue.insert(at, {this, pageIndex, false});
    ++globals.foregroundQueued;
  }
  ++m_queuedPages;
}

void Atlas::PromoteQueuedPages() {
  AtlasGlobals& globals = Globals();
  m_background = false;
  auto& queue = globals.queue;
  std::vector<QueuedPage> mine;
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->atlas == this && it->background) {
      mine.push_back(*it);
      it = queue.erase(it);
    } else {
      ++it;
    }
  }
  m_queuedPages -= static_cast<int32_t>(mine.size());
  for (const QueuedPage& entry : mine) EnqueuePage(entry.page);
}

void Atlas::UploadQueuedPages() {
  AtlasGlobals& globals = Globals();
  DeleteOrphanTextures(globals);
  auto& queue = globals.queue;
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->atlas != this) {
      ++it;
      continue;
    }
    UploadPage(it->page);
    PLog("Page %d of atlas '%s' uploaded at once for a draw.", it->page, m_name.c_str());
    if (!it->background) --globals.foregroundQueued;
    --m_queuedPages;
    it = queue.erase(it);
  }
  m_background = false;
  if (globals.foregroundQueued == 0) PWakeAll(&globals.queueEmptied);
}

void Atlas::WaitUntilDecoded() const {
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.registryLock);
  while (m_decodingThread != 0) PWaitCondition(&globals.decoded, &globals.registryLock);
}

void Atlas::WaitUntilDrawable() {
  WaitUntilDecoded();
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.queueLock);
  if (globals.queueEnabled && m_queuedPages > 0) UploadQueuedPages();
  if (m_queuedPages == 0) m_drawable.store(true, std::memory_order_relaxed);
}

uint32_t Atlas::DrawablePageTexture(int32_t page) const {
  if (!IsMainThread()) return m_pages[page].texture;
  // Drawing does not change the atlas, only when its pages arrive.
  const_cast<Atlas*>(this)->WaitUntilDrawable();
  return m_pages[page].texture;
}

int32_t Atlas::AddRef() {
  PScopedLock lock(&Globals().registryLock);
  return ++m_refCount;
}

int32_t Atlas::GetRefCount() const {
  PScopedLock lock(&Globals().registryLock);
  return m_refCount;
}

int32_t Atlas::Release() {
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.registryLock);
  PCHECK(m_refCount > 0);
  int32_t left = --m_refCount;
  if (left == 0) {
    auto found = globals.registry.find(m_name);
    if (found != globals.registry.end() && found->second == this) {
      globals.registry.erase(found);
    } else {
      PLOG_ERROR("Atlas '%s' is not in the map.", m_name.c_str());
    }
    delete this;
  }
  return left;
}

int32_t Atlas::FindSlot(const char* name) const {
  auto found = std::lower_bound(m_nameIndex.begin(), m_nameIndex.end(), name,
                                [this](int32_t slot, const char* wanted) {
                                  return strcmp(m_slots[slot].name.c_str(), wanted) < 0;
                                });
  if (found == m_nameIndex.end() || m_slots[*found].name != name) return -1;
  return *found;
}

uint8_t Atlas::GetAlpha(int32_t slotIndex, Vector2 uv) const {
  if (slotIndex < 0 || slotIndex >= static_cast<int32_t>(m_slots.size())) return 255;
  const SlotInfo& slot = m_slots[slotIndex];
  // The mask comes with the decoded page, which a hit test may precede the
  // first draw of.
  if (!m_drawable.load(std::memory_order_relaxed) && IsMainThread()) WaitUntilDecoded();
  const Page& page = m_pages[slot.page];
  if (page.alphaMask.empty()) return 255;
  auto Texel = [](float coordinate, float size) {
    float scaled = coordinate * size;
    uint32_t last = static_cast<uint32_t>(size) - 1;
    if (!(scaled > 0.0f)) return 0u;  // also NaN
    return scaled >= static_cast<float>(last) ? last : static_cast<uint32_t>(scaled);
  };
  uint32_t x = Texel(uv.x * slot.width + slot.x, page.alphaMaskWidth);
  uint32_t y = Texel(uv.y * slot.height + slot.y, page.alphaMaskHeight);
  return page.alphaMask[static_cast<size_t>(y) * static_cast<uint32_t>(page.alphaMaskWidth) + x];
}

bool Atlas::Load(Package* package, const char* name) {
  int32_t pages = 0;
  return LoadDescription(package, name, &pages) &&
         (pages == 0 || LoadPageImages(pages, package, name));
}

bool Atlas::LoadPageImages(int32_t numPages, Package* package, const char* name) {
  return numPages < 2 ? LoadPage(-1, package, name, nullptr)
                      : LoadPages(numPages, package, name);
}

bool Atlas::LoadDescription(Package* package, const char* name, int32_t* deferredPages) {
  *deferredPages = 0;
  char descriptionName[256];
  FormatText(descriptionName, sizeof descriptionName, "%s.xml", name);
  XML description;
  if (!description.Parse(package, descriptionName)) {
    // No description: the image is one page with one slot covering it.
    m_pages.resize(1);
    int32_t fullSize[2] = {0, 0};
    if (!LoadPage(-1, package, name, fullSize)) return false;
    SlotInfo slot;
    slot.width = 1.0f;
    slot.height = 1.0f;
    slot.pixelWidth = static_cast<float>(fullSize[0]);
    slot.pixelHeight = static_cast<float>(fullSize[1]);
    m_slots.push_back(slot);
    return true;
  }

  XMLNode* atlasNode = nullptr;
  for (XMLNode* node = description.GetDocument()->first_node(); node != nullptr;
       node = node->next_sibling()) {
    if (node->type() == rapidxml::node_element && XMLNodeNameIs(node, "atlas")) {
      atlasNode = node;
      break;
    }
  }
  if (atlasNode == nullptr) {
    PLOG_ERROR("Cannot find <atlas> node in description file for atlas '%s'.", m_name.c_str());
    return false;
  }

  int64_t numSlots = 0;
  if (ParseInteger(XMLFindAttribute(atlasNode, "num_slots"), &numSlots) && numSlots > 0) {
    m_slots.reserve(static_cast<size_t>(std::min(numSlots, kMaxReservedSlots)));
  }
  int64_t numPages = 1;
  if (const char* text = XMLFindAttribute(atlasNode, "num_pages")) {
    if (!ParseInteger(text, &numPages)) numPages = 0;
    if (numPages <= 0 || numPages > kMaxPages) {
      PLOG_ERROR("Invalid page count %d in description.",
                 static_cast<int>(std::clamp<int64_t>(numPages, INT32_MIN, INT32_MAX)));
      return false;
    }
  }

  m_pages.resize(static_cast<size_t>(numPages));

  uint32_t slotIndex = 0;
  for (XMLNode* node = atlasNode->first_node(); node != nullptr; node = node->next_sibling()) {
    if (node->type() != rapidxml::node_element || !XMLNodeNameIs(node, "slot")) continue;
    SlotInfo slot;
    int64_t pixelWidth = 0, pixelHeight = 0, page = 0;
    const char* pageText = XMLFindAttribute(node, "page");
    bool valid =
        !XMLAttributes(node).empty() && ParseDecimal(XMLFindAttribute(node, "x"), &slot.x) &&
        ParseDecimal(XMLFindAttribute(node, "y"), &slot.y) &&
        ParseDecimal(XMLFindAttribute(node, "width"), &slot.width) &&
        ParseDecimal(XMLFindAttribute(node, "height"), &slot.height) &&
        ParseInteger(XMLFindAttribute(node, "px_width"), &pixelWidth) &&
        ParseInteger(XMLFindAttribute(node, "px_height"), &pixelHeight) &&
        (pageText == nullptr || ParseInteger(pageText, &page)) && page >= 0 && page < numPages;
    if (!valid) {
      PLOG_ERROR("Invalid definition for slot %u in atlas '%s'.", slotIndex, m_name.c_str());
      return false;
    }
    slot.pixelWidth = static_cast<float>(pixelWidth);
    slot.pixelHeight = static_cast<float>(pixelHeight);
    slot.page = static_cast<int32_t>(page);
    if (const char* pivot = XMLFindAttribute(node, "pivot")) {
      const char* rest = nullptr;
      if (strcmp(pivot, "center") == 0) {
        slot.pivot = Vector2{0.5f, 0.5f};
      } else if (!ParseDecimal(pivot, &slot.pivot.x, &rest) || !ParseDecimal(rest, &slot.pivot.y)) {
        PLOG_ERROR("Invalid pivot value '%s' for slot %u in atlas '%s'.", pivot, slotIndex,
                   m_name.c_str());
        return false;
      }
    }
    if (const char* slotName = XMLFindAttribute(node, "name")) slot.name = slotName;
    if (!slot.name.empty()) m_nameIndex.push_back(static_cast<int32_t>(slotIndex));
    m_slots.push_back(std::move(slot));
    ++slotIndex;
  }
  // Stable, so that of slots sharing a name the first one is found.
  std::stable_sort(m_nameIndex.begin(), m_nameIndex.end(), [this](int32_t a, int32_t b) {
    return strcmp(m_slots[a].name.c_str(), m_slots[b].name.c_str()) < 0;
  });
  *deferredPages = static_cast<int32_t>(numPages);
  return true;
}

void Atlas::RunDeferredLoad(void* argument) {
  auto* load = static_cast<DeferredLoad*>(argument);
  Package own;
  if (own.Open(load->packageName.c_str())) {
    load->loaded = load->atlas->LoadPageImages(load->pages, &own, load->name.c_str());
  } else {
    PLOG_ERROR("Cannot open package '%s' again for the pages of atlas '%s'.",
               load->packageName.c_str(), load->atlas->m_name.c_str());
  }
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.registryLock);
  load->atlas->m_decodingThread = 0;
  PWakeAll(&globals.decoded);
  load->atlas->Release();
}

void DeferredLoads::Start(Atlas::DeferredLoad* load) {
  if (m_running.size() >= kAtOnce) Finish(0);
  load->thread = PStartThread(Atlas::RunDeferredLoad, load);
  m_running.push_back(load);
}

void DeferredLoads::Promote(Atlas* atlas) {
  auto held = std::find_if(m_held.begin(), m_held.end(),
                           [atlas](const Atlas::DeferredLoad* load) { return load->atlas == atlas; });
  if (held == m_held.end()) return;
  Atlas::DeferredLoad* load = *held;
  m_held.erase(held);
  {
    PScopedLock lock(&Globals().queueLock);
    atlas->m_background = false;
  }
  Start(load);
}

void DeferredLoads::RunHeld(void* argument) {
  auto* loads = static_cast<std::vector<Atlas::DeferredLoad*>*>(argument);
  DeferredLoads runner;
  for (Atlas::DeferredLoad* load : *loads) runner.Start(load);
  if (!runner.FinishAll()) PLOG_ERROR("An atlas loaded in the background lacks pages.");
  delete loads;
}

void DeferredLoads::StartHeld() {
  if (m_held.empty()) return;
  auto* loads = new std::vector<Atlas::DeferredLoad*>(std::move(m_held));
  m_held.clear();
  FinishHeld();  // an earlier batch
  m_heldRunner = PStartThread(RunHeld, loads);
}

void DeferredLoads::FinishHeld() {
  PWaitForThread(m_heldRunner);
  m_heldRunner = nullptr;
}

void DeferredLoads::Finish(size_t index) {
  Atlas::DeferredLoad* load = m_running[index];
  PWaitForThread(load->thread);
  m_running.erase(m_running.begin() + static_cast<ptrdiff_t>(index));
  if (!load->loaded) m_failed = true;
  delete load;
}

bool DeferredLoads::FinishAll() {
  while (!m_running.empty()) Finish(0);
  bool ok = !m_failed;
  m_failed = false;
  return ok;
}

void Atlas::BeginDeferredLoads() { ThreadDeferredLoads().active = true; }

bool Atlas::FinishDeferredLoads() {
  DeferredLoads& deferred = ThreadDeferredLoads();
  bool ok = deferred.FinishAll();
  deferred.active = false;
  deferred.background = false;
  return ok;
}

void Atlas::SetBackgroundLoads(bool on) { ThreadDeferredLoads().background = on; }

bool Atlas::IsLoadingInBackground() { return ThreadDeferredLoads().background; }

void Atlas::StartBackgroundLoads() { ThreadDeferredLoads().StartHeld(); }

void Atlas::FinishBackgroundLoads() { ThreadDeferredLoads().FinishHeld(); }

bool Atlas::LoadPages(int32_t numPages, Package* package, const char* baseName) {
  // On the main thread pages go straight into textures, one after another.
  if (IsMainThread() || package->GetName().empty()) {
    for (int32_t i = 0; i < numPages; ++i) {
      if (!LoadPage(i, package, baseName, nullptr)) return false;
    }
    return true;
  }
  // Elsewhere each page decodes on a thread of its own, a few at a time,
  // through its own opening of the package (a package serves one thread).
  // Pages touch only their own entry, and the upload queue is locked.
  struct PageJob {
    Atlas* atlas;
    const char* packageName;
    const char* baseName;
    int32_t index;
    bool opened = false;
    bool loaded = false;
    PThreadHandle thread = nullptr;
  };
  constexpr int32_t kAtOnce = 4;
  std::vector<PageJob> jobs;
  jobs.reserve(static_cast<size_t>(numPages));
  for (int32_t i = 0; i < numPages; ++i) {
    jobs.push_back({this, package->GetName().c_str(), baseName, i});
  }
  bool ok = true;
  for (int32_t start = 1; start < numPages; start += kAtOnce) {
    int32_t end = std::min(numPages, start + kAtOnce);
    for (int32_t i = start; i < end; ++i) {
      jobs[static_cast<size_t>(i)].thread = PStartThread(
          [](void* argument) {
            auto* job = static_cast<PageJob*>(argument);
            Package own;
            job->opened = own.Open(job->packageName);
            if (job->opened) {
              job->loaded = job->atlas->LoadPage(job->index, &own, job->baseName, nullptr);
            }
          },
          &jobs[static_cast<size_t>(i)]);
    }
    // This thread takes page 0 while the first batch runs.
    if (start == 1) ok = LoadPage(0, package, baseName, nullptr);
    for (int32_t i = start; i < end; ++i) PWaitForThread(jobs[static_cast<size_t>(i)].thread);
  }
  for (int32_t i = 1; i < numPages && ok; ++i) {
    const PageJob& job = jobs[static_cast<size_t>(i)];
    // A package that would not open again is read here, through the caller's.
    ok = job.opened ? job.loaded : LoadPage(i, package, baseName, nullptr);
  }
  return ok;
}

bool Atlas::LoadPage(int32_t pageIndex, Package* package, const char* baseName, int32_t* fullSize) {
  uint64_t startTime = PGetTimeNs();
  int32_t index = pageIndex < 0 ? 0 : pageIndex;
  char base[256];
  if (pageIndex == -1) {
    CopyText(base, sizeof base, baseName);
  } else {
    FormatText(base, sizeof base, "%s_%d", baseName, pageIndex);
  }
  PCHECK(index < static_cast<int32_t>(m_pages.size()));
  Page& page = m_pages[index];

  // The chain: from the lowest level found up to the first missing one.
  char files[kMaxMips][256];
  int32_t first = -1, end = kMaxMips;
  for (int32_t level = 0; level < kMaxMips; ++level) {
    LevelFileName(files[level], sizeof files[level], base, level, "png");
    bool found = package->Exists(files[level]);
    if (!found) {
      LevelFileName(files[level], sizeof files[level], base, level, "jpg");
      found = package->Exists(files[level]);
    }
    if (found && first < 0) first = level;
    if (!found && first >= 0) {
      end = level;
      break;
    }
  }
  if (first < 0) {
    PLOG_ERROR("Cannot find page %d for atlas '%s'.", index, m_name.c_str());
    return false;
  }

  bool mainThread = IsMainThread();
  if (mainThread) {
    PLog("Page %d of atlas '%s' will be loaded on the main thread.", index, m_name.c_str());
    CreatePageTexture(index);
  }

  int32_t startLevel = std::min(
      std::max(first, static_cast<int32_t>(std::min<uint32_t>(g_textureLODBias, kMaxMips))),
      end - 1);
  uint32_t stored = 0;
  for (int32_t level = startLevel; level < end; ++level) {
    PackageFile* file = package->OpenFile(files[level]);
    if (file == nullptr) break;
    size_t nameLength = strlen(files[level]);
    bool png = nameLength >= 3 && strcmp(files[level] + nameLength - 3, "png") == 0;
    int32_t width = 0, height = 0, channels = 0;
    uint8_t* pixels =
        png ? LoadPNG(file, &width, &height, &channels, stored == 0 ? &page.alphaMask : nullptr)
            : LoadJPG(file, &width, &height, &channels);
    delete file;
    if (pixels == nullptr) {
      PLOG_ERROR("Cannot load mip %d of page %d for atlas '%s'.", level, index, m_name.c_str());
      break;
    }
    if (stored == 0) {
      page.width = width;
      page.height = height;
      page.channels = channels;
      page.glFormat = channels == 1 ? GL_ALPHA : channels == 3 ? GL_RGB : GL_RGBA;
      if (channels == 4 && !page.alphaMask.empty()) {
        page.alphaMaskWidth = static_cast<float>(width);
        page.alphaMaskHeight = static_cast<float>(height);
      } else {
        page.alphaMask.clear();
      }
    } else {
      int32_t expectedWidth = std::max(page.width >> stored, 1);
      int32_t expectedHeight = std::max(page.height >> stored, 1);
      if (width != expectedWidth || height != expectedHeight || channels != page.channels) {
        PLOG_ERROR(
            "Invalid format for mip %d of page %d for atlas '%s': expected %dx%d@%dBPP, got "
            "%dx%d@%dBPP.",
            level, index, m_name.c_str(), expectedWidth, expectedHeight, page.channels, width,
            height, channels);
        free(pixels);
        break;
      }
    }
    page.pixels[stored] = pixels;
    if (mainThread) {
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(stored), StoredFormat(page.glFormat), width,
                   height, 0, page.glFormat, GL_UNSIGNED_BYTE, pixels);
      free(pixels);
      page.pixels[stored] = nullptr;
    }
    ++stored;
  }
  page.numMips = stored;
  if (stored == 0) {
    PLOG_ERROR("Cannot load any mips for page %d of atlas '%s'.", index, m_name.c_str());
    if (mainThread) glBindTexture(GL_TEXTURE_2D, 0);
    return false;
  }

  if (mainThread) {
    SetPageTextureParams(index);
    glBindTexture(GL_TEXTURE_2D, 0);
  } else {
    AtlasGlobals& globals = Globals();
    PScopedLock lock(&globals.queueLock);
    if (globals.queueEnabled) EnqueuePage(index);
  }
  if (fullSize != nullptr) {
    fullSize[0] = page.width << startLevel;
    fullSize[1] = page.height << startLevel;
  }
  PLog("Page %d of atlas '%s' loaded in %.3f ms (%u mips starting at %u).", index, m_name.c_str(),
       MillisecondsBetween(startTime, PGetTimeNs()), stored, static_cast<uint32_t>(startLevel));
  return true;
}

void Atlas::CreatePageTexture(int32_t pageIndex) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  m_pages[pageIndex].texture = texture;
  // A texture name becomes an object (one that can carry a label) when it is
  // first bound; the callers upload into it bound anyway.
  glBindTexture(GL_TEXTURE_2D, texture);
  std::string label = "atlas '" + m_name + "' page " + std::to_string(pageIndex);
  LabelGLObject(GLObject_Texture, texture, label.c_str());
}

void Atlas::SetPageTextureParams(int32_t pageIndex) {
  const Page& page = m_pages[pageIndex];
  PCHECK(page.numMips > 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  page.numMips == 1 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGetError();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(page.numMips) - 1);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, -0.5f);
}

void Atlas::UploadPage(int32_t pageIndex) {
  CreatePageTexture(pageIndex);  // and binds it
  Page& page = m_pages[pageIndex];
  for (uint32_t level = 0; level < page.numMips; ++level) {
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), StoredFormat(page.glFormat),
                 std::max(page.width >> level, 1), std::max(page.height >> level, 1), 0,
                 page.glFormat, GL_UNSIGNED_BYTE, page.pixels[level]);
    free(page.pixels[level]);
    page.pixels[level] = nullptr;
  }
  SetPageTextureParams(pageIndex);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void Atlas::ClearQueue() {
  AtlasGlobals& globals = Globals();
  for (const QueuedPage& entry : globals.queue) --entry.atlas->m_queuedPages;
  globals.queue.clear();
  globals.foregroundQueued = 0;
  PWakeAll(&globals.queueEmptied);
}

void Atlas::InitUploadQueue() {
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.queueLock);
  globals.queueEnabled = true;
}

void Atlas::UploadPendingPages() {
  uint64_t start = UploadNow();
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.queueLock);
  DeleteOrphanTextures(globals);
  if (!globals.queueEnabled) {
    ClearQueue();
    return;
  }
  if (globals.queue.empty()) return;
  uint64_t pageStart = start;
  int32_t processed = 0;
  while (!globals.queue.empty()) {
    auto [atlas, pageIndex, background] = globals.queue.front();
    atlas->UploadPage(pageIndex);
    uint64_t now = UploadNow();
    PLog("Page %d of atlas '%s' uploaded in %.3f ms (%u mips).", pageIndex, atlas->m_name.c_str(),
         MillisecondsBetween(pageStart, now), atlas->m_pages[pageIndex].numMips);
    pageStart = now;
    globals.queue.pop_front();
    --atlas->m_queuedPages;
    if (!background && --globals.foregroundQueued == 0) PWakeAll(&globals.queueEmptied);
    ++processed;
    double taken = MillisecondsBetween(start, now);
    if (taken > kUploadBudgetMs && !globals.queue.empty()) {
      PLog(
          "Texture upload exceeded maximum allowed time (%.1f ms taken / %.1f ms limit), "
          "postponing remaning %d pages (%d processed this frame).",
          taken, kUploadBudgetMs, static_cast<int>(globals.queue.size()), processed);
      break;
    }
  }
}

void Atlas::WaitForUploads() {
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.queueLock);
  while (globals.queueEnabled && globals.foregroundQueued > 0) {
    PWaitCondition(&globals.queueEmptied, &globals.queueLock);
  }
}

size_t Atlas::GetRegisteredCount() {
  PScopedLock lock(&g_atlasGlobals.registryLock);
  return g_atlasGlobals.registry.size();
}

size_t Atlas::GetQueuedPageCount() {
  PScopedLock lock(&g_atlasGlobals.queueLock);
  return g_atlasGlobals.queue.size();
}

bool Atlas::HasPendingUploads() {
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.queueLock);
  return globals.queueEnabled && !globals.queue.empty();
}

void Atlas::ShutdownUploadQueue() {
  AtlasGlobals& globals = Globals();
  PScopedLock lock(&globals.queueLock);
  ClearQueue();
  globals.queueEnabled = false;
  PWakeAll(&globals.queueEmptied);
  if (IsMainThread()) DeleteOrphanTextures(globals);
}

void Atlas::SetUploadClock(UploadClock clock) { g_uploadClock = clock; }
