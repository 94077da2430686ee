#include "engine/support/json.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/support/int64_text.h"

namespace {

const JsonValue g_nullValue;

// Truncation toward zero that stays defined for every float.
int64_t TruncateToInt64(float f) {
  constexpr float kTwo63 = 9223372036854775808.0f;
  if (f != f) return 0;
  if (f >= kTwo63) return INT64_MAX;
  if (f < -kTwo63) return INT64_MIN;
  return static_cast<int64_t>(f);
}

// Fixed notation with six decimals, "." as separator: 1.5 gives "1.500000".
// There is no JSON text for infinities and NaN; they are written as null.
void WriteFloat(std::string& out, float f) {
  if (f - f != 0.0f) {
    out += "null";
    return;
  }
  char buffer[64];  // the largest float has 39 integer digits
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(f),
                              std::chars_format::fixed, 6);
  out.append(buffer, result.ptr);
}

// The byte that a backslash and the letter stand for.
constexpr char Unescaped(char letter) {
  switch (letter) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return letter;
  }
}

// For each byte: 0 when it is written as it is, else the letter after the
// backslash ('u' for the \u00XX form).
struct EscapeTable {
  char letter[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) letter[c] = 'u';
    for (char c : {'b', 'f', 'n', 'r', 't', '"', '\\'}) {
      letter[static_cast<unsigned char>(Unescaped(c))] = c;
    }
  }
};
constexpr EscapeTable kEscapes;

void WriteQuoted(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    char letter = kEscapes.letter[c];
    if (letter == 0) continue;
    out.append(run, p);
    run = p + 1;
    if (letter == 'u') {
      char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, 6);
    } else {
      char escape[2] = {'\\', letter};
      out.append(escape, 2);
    }
  }
  out.append(run, end);
  out += '"';
}

// Byte order of keys. Most keys differ in their first byte, which is
// compared here without a call.
bool KeyLess(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;
}

}  // namespace
// Parsed documents hold many small values. Their strings, elements and
// members are carved out of the chunks of one document instead of one heap
// allocation each. The document counts the values that hold it (the parse's
// root and any part moved out of the tree); its chunks go back when the last
// one is released, whichever thread that happens on. Released chunks wait in
// a cache for the next parse, which keeps the pages of a large reply mapped
// from one parse to the next instead of faulting them in again; the cache
// holds the tree of a 10 MB array of small records.
//
// A chunk starts at an address that is a multiple of its size, so the chunk
// (and the document) of any payload is found from the payload's address. A
// payload too large for a chunk gets one of its own, at that chunk's start.
struct JsonDocument;

struct JsonChunk {
  JsonDocument* document;
  JsonChunk* next;  // the document's chunks
  size_t bytes;     // the whole allocation, this header included
};

struct JsonDocument {
  std::atomic<uint32_t> references;
  // Set once a part of the tree was handed out for writing. Until then the
  // tree holds nothing but the document's own memory, and releasing it needs
  // no walk over its values.
  std::atomic<bool> changed;
  JsonChunk* chunks;
};

namespace {

constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kLargePayload = 16 * 1024;  // larger ones get a chunk of their own
constexpr size_t kCachedChunks = 1024;       // 64 MB kept at most
constexpr size_t kCachedLarge = 4;
constexpr size_t kCachedLargeBytes = 64u << 20;

class ChunkCache {
 public:
  // A chunk of `bytes`, a multiple of kChunkSize.
  JsonChunk* Take(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      JsonChunk** list = bytes == kChunkSize ? &m_free : &m_large;
      for (JsonChunk** at = list; *at != nullptr; at = &(*at)->next) {
        JsonChunk* chunk = *at;
        // A cached large chunk serves a payload of at least half its size.
        if (chunk->bytes >= bytes && chunk->bytes / 2 <= bytes) {
          *at = chunk->next;
          --(bytes == kChunkSize ? m_count : m_largeCount);
          return chunk;
        }
      }
    }
    void* memory = aligned_alloc(kChunkSize, bytes);
    if (memory == nullptr) throw std::bad_alloc();
    auto* chunk = static_cast<JsonChunk*>(memory);
    chunk->bytes = bytes;
    return chunk;
  }

  void Give(JsonChunk* chunk) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (chunk->bytes == kChunkSize && m_count < kCachedChunks) {
        chunk->next = m_free;
        m_free = chunk;
        ++m_count;
        return;
      }
      if (chunk->bytes != kChunkSize && chunk->bytes <= kCachedLargeBytes &&
          m_largeCount < kCachedLarge) {
        chunk->next = m_large;
        m_large = chunk;
        ++m_largeCount;
        return;
      }
    }
    free(chunk);
  }

 private:
  std::mutex m_lock;
  JsonChunk* m_free = nullptr;
  JsonChunk* m_large = nullptr;
  size_t m_count = 0;
  size_t m_largeCount = 0;
};

// Never destroyed: values may be released during the program's exit.
ChunkCache& Chunks() {
  static ChunkCache* cache = new ChunkCache;
  return *cache;
}

JsonDocument* DocumentOf(const void* payload) {
  auto address = reinterpret_cast<uintptr_t>(payload) & ~uintptr_t{kChunkSize - 1};
  return reinterpret_cast<JsonChunk*>(address)->document;
}

void ReleaseDocument(JsonDocument* document) noexcept {
  if (document->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The document lives in its first chunk: read the list before giving any.
  JsonChunk* chunk = document->chunks;
  while (chunk != nullptr) {
    JsonChunk* next = chunk->next;
    Chunks().Give(chunk);
    chunk = next;
  }
}

void HoldDocument(JsonDocument* document) {
  document->references.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The memory that one parse fills: a document and the chunk it is filling.
// The arena holds one reference to the document until it ends.
class JsonArena {
 public:
  JsonArena() = default;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  ~JsonArena() {
    if (m_document != nullptr) ReleaseDocument(m_document);
  }

  char* Allocate(size_t bytes, size_t align) {
    uintptr_t at = (reinterpret_cast<uintptr_t>(m_at) + align - 1) & ~(align - 1);
    if (m_at != nullptr && bytes <= static_cast<size_t>(reinterpret_cast<uintptr_t>(m_end) - at)) {
      m_at = reinterpret_cast<char*>(at + bytes);
      return reinterpret_cast<char*>(at);
    }
    return AllocateInNewChunk(bytes);
  }

  // Gives back the bytes from `end` to the end of the last allocation, when
  // that was made in the chunk being filled.
  void GiveBack(char* end) {
    if (m_at != nullptr && end <= m_at && end >= m_start) m_at = end;
  }

 private:
  char* AllocateInNewChunk(size_t bytes) {
    if (m_document == nullptr) Begin();
    if (bytes > kLargePayload) {
      size_t total = (sizeof(JsonChunk) + bytes + kChunkSize - 1) & ~(kChunkSize - 1);
      JsonChunk* chunk = Chunks().Take(total);
      Link(chunk);
      return reinterpret_cast<char*>(chunk + 1);
    }
    if (m_at != nullptr) {
      JsonChunk* chunk = Chunks().Take(kChunkSize);
      Link(chunk);
      m_start = reinterpret_cast<char*>(chunk + 1);
      m_end = reinterpret_cast<char*>(chunk) + kChunkSize;
    }
    m_at = m_start + bytes;  // the start is aligned for any payload
    return m_start;
  }

  void Begin() {
    JsonChunk* chunk = Chunks().Take(kChunkSize);
    auto* document = new (chunk + 1) JsonDocument;
    document->references.store(1, std::memory_order_relaxed);
    document->changed.store(false, std::memory_order_relaxed);
    document->chunks = nullptr;
    m_document = document;
    Link(chunk);
    static_assert(sizeof(JsonChunk) % 8 == 0 && sizeof(JsonDocument) % 8 == 0);
    m_start = reinterpret_cast<char*>(document + 1);
    m_end = reinterpret_cast<char*>(chunk) + kChunkSize;
  }

  void Link(JsonChunk* chunk) {
    chunk->document = m_document;
    chunk->next = m_document->chunks;
    m_document->chunks = chunk;
  }

  JsonDocument* m_document = nullptr;
  char* m_start = nullptr;  // of the chunk being filled
  char* m_at = nullptr;     // null until the first allocation
  char* m_end = nullptr;
};

// An array of its own: the header before its elements.
struct JsonValue::ArrayHeader {
  // The document its elements (and so their payloads) came from, holding a
  // reference, or null.
  JsonDocument* document;
  uint32_t capacity;

  JsonValue* Elements() { return reinterpret_cast<JsonValue*>(this + 1); }
  static ArrayHeader* Of(JsonValue* elements) {
    return reinterpret_cast<ArrayHeader*>(elements) - 1;
  }
  static ArrayHeader* Make(uint32_t capacity) {
    static_assert(sizeof(ArrayHeader) % alignof(JsonValue) == 0);
    void* memory = ::operator new (sizeof(ArrayHeader) + size_t{capacity} * sizeof(JsonValue));
    return new (memory) ArrayHeader{nullptr, capacity};
  }
};

// An object of its own. Members added to it each get an allocation that
// never moves, ordered by the index; an object that came from a parse keeps
// its members where they are, in the document, among the indexed ones.
struct JsonValue::ObjectTable {
  JsonMember** index = nullptr;  // `size` entries, sorted by key
  uint32_t size = 0;
  uint32_t capacity = 0;
  JsonDocument* document = nullptr;  // of the members below, holding a reference
  JsonMember* base = nullptr;
  uint32_t baseCount = 0;

  bool InDocument(const JsonMember* member) const {
    return member >= base && member < base + baseCount;
  }
};

namespace {

static_assert(sizeof(JsonValue) == 16);
static_assert(sizeof(JsonMember) == 32);

// A member with its key's bytes after it.
JsonMember* MakeOwnMember(std::string_view key) {
  void* memory = ::operator new(sizeof(JsonMember) + key.size());
  char* bytes = static_cast<char*>(memory) + sizeof(JsonMember);
  if (!key.empty()) memcpy(bytes, key.data(), key.size());
  return new (memory) JsonMember{std::string_view(bytes, key.size()), JsonValue()};
}

void RelocateValues(void* to, const void* from, size_t count) {
  // Values hold no pointer into themselves, so their bytes can move.
  if (count != 0) memcpy(to, from, count * sizeof(JsonValue));
}

// Where the key is or would go among `count` members.
template <typename At>
uint32_t LowerBound(uint32_t count, std::string_view key, At at) {
  uint32_t low = 0;
  while (count > 0) {
    uint32_t half = count / 2;
    if (KeyLess(at(low + half).first, key)) {
      low += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return low;
}

}  // namespace

const JsonValue* JsonObject::find(std::string_view key) const {
  if (m_index != nullptr) {
    uint32_t at = LowerBound(static_cast<uint32_t>(m_size), key,
                             [this](uint32_t i) -> const Member& { return *m_index[i]; });
    return at < m_size && m_index[at]->first == key ? &m_index[at]->second : nullptr;
  }
  uint32_t at = LowerBound(static_cast<uint32_t>(m_size), key,
                           [this](uint32_t i) -> const Member& { return m_members[i]; });
  return at < m_size && m_members[at].first == key ? &m_members[at].second : nullptr;
}

void JsonValue::ReleaseChildren() noexcept {
  if (m_type == Type_Array) {
    for (uint32_t i = 0; i < m_size; ++i) m_elements[i].Release();
  } else if (m_type == Type_Object) {
    for (uint32_t i = 0; i < m_size; ++i) m_members[i].second.Release();
  }
}

void JsonValue::ReleasePayload() noexcept {
  switch (m_storage) {
    case Storage_Heap:
      if (m_type == Type_String) {
        ::operator delete(const_cast<char*>(m_chars));
      } else if (m_type == Type_Array && m_elements != nullptr) {
        ReleaseChildren();
        ArrayHeader* header = ArrayHeader::Of(m_elements);
        JsonDocument* document = header->document;
        ::operator delete(header);
        if (document != nullptr) ReleaseDocument(document);
      } else if (m_type == Type_Object && m_table != nullptr) {
        ObjectTable* table = m_table;
        for (uint32_t i = 0; i < table->size; ++i) {
          JsonMember* member = table->index[i];
          if (table->InDocument(member)) {
            member->second.Release();
          } else {
            member->~JsonMember();
            ::operator delete(member);
          }
        }
        delete[] table->index;
        if (table->document != nullptr) ReleaseDocument(table->document);
        delete table;
      }
      break;
    case Storage_Document: {
      JsonDocument* document = DocumentOf(m_chars);
      if (document->changed.load(std::memory_order_acquire)) ReleaseChildren();
      ReleaseDocument(document);
      break;
    }
    case Storage_Borrowed:
      ReleaseChildren();
      break;
    default:
      break;
  }
}

void JsonValue::MarkChanged() const {
  if (m_storage == Storage_Document || m_storage == Storage_Borrowed) {
    JsonDocument* document = DocumentOf(m_chars);
    if (!document->changed.load(std::memory_order_relaxed)) {
      document->changed.store(true, std::memory_order_release);
    }
  }
}

void JsonValue::Reset(Type type) {
  Release();
  m_int = 0;
  m_size = 0;
  m_type = static_cast<uint8_t>(type);
  m_storage = type == Type_String ? Storage_Inline : Storage_Heap;
}

void JsonValue::TakePayload(JsonValue& other) noexcept {
  memcpy(static_cast<void*>(this), &other, sizeof(JsonValue));
  if (m_storage == Storage_Borrowed) {
    // Moved out of the tree that held the document: this holds it now.
    HoldDocument(DocumentOf(m_chars));
    m_storage = Storage_Document;
  }
  other.m_int = 0;
  other.m_size = 0;
  other.m_type = Type_Null;
  other.m_storage = Storage_Heap;
}

void JsonValue::SetText(std::string_view text) {
  m_type = Type_String;
  m_size = static_cast<uint32_t>(text.size());
  if (text.size() <= kInlineBytes) {
    m_storage = Storage_Inline;
    m_int = 0;
    if (!text.empty()) memcpy(m_inline, text.data(), text.size());
    return;
  }
  auto* chars = static_cast<char*>(::operator new(text.size() + 1));
  memcpy(chars, text.data(), text.size());
  chars[text.size()] = '\0';
  m_chars = chars;
  m_storage = Storage_Heap;
}

void JsonValue::CopyPayload(const JsonValue& other) {
  m_int = 0;
  m_size = 0;
  m_type = Type_Null;  // until the copy stands, should it throw
  m_storage = Storage_Heap;
  switch (other.m_type) {
    case Type_String:
      SetText(other.stringView());
      break;
    case Type_Array: {
      m_type = Type_Array;
      if (other.m_size == 0) break;
      ArrayHeader* header = ArrayHeader::Make(other.m_size);
      m_elements = header->Elements();
      try {
        for (; m_size < other.m_size; ++m_size) {
          new (m_elements + m_size) JsonValue(other.m_elements[m_size]);
        }
      } catch (...) {
        Reset(Type_Null);
        throw;
      }
      break;
    }
    case Type_Object: {
      m_type = Type_Object;
      JsonObject members = other.members();
      if (members.empty()) break;
      m_table = new ObjectTable;
      m_table->index = new JsonMember*[members.size()];
      m_table->capacity = static_cast<uint32_t>(members.size());
      try {
        for (const JsonMember& member : members) {
          JsonMember* own = MakeOwnMember(member.first);
          m_table->index[m_table->size++] = own;
          own->second = member.second;
        }
      } catch (...) {
        Reset(Type_Null);
        throw;
      }
      break;
    }
    default:
      m_int = other.m_int;
      m_type = other.m_type;
      break;
  }
}

JsonValue::JsonValue(Type type) : m_int(0) {
  if (type <= Type_Object) Reset(type);
}

JsonValue::JsonValue(const JsonValue& other) { CopyPayload(other); }

JsonValue::JsonValue(JsonValue&& other) noexcept { TakePayload(other); }

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this == &other) return *this;
  // `other` may live inside this value: copy it before this payload ends.
  JsonValue copy(other);
  return *this = std::move(copy);
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  // Take `other` out first, in case it lives inside this value.
  JsonValue taken;
  taken.TakePayload(other);
  Release();
  TakePayload(taken);
  return *this;
}

bool JsonValue::asBool() const {
  if (m_type == Type_Bool) return m_bool;
  if (m_type == Type_Int) return m_int != 0;
  return false;
}

int64_t JsonValue::asInt64() const {
  switch (m_type) {
    case Type_Bool:
      return m_bool ? 1 : 0;
    case Type_Int:
      return m_int;
    case Type_Float:
      return TruncateToInt64(m_float);
    default:
      return 0;
  }
}

float JsonValue::asFloat() const {
  if (m_type == Type_Int) return static_cast<float>(static_cast<double>(m_int));
  if (m_type == Type_Float) return m_float;
  return 0.0f;
}

const char* JsonValue::asString() const {
  if (m_type != Type_String) return "";
  return m_storage == Storage_Inline ? m_inline : m_chars;
}

std::string_view JsonValue::stringView() const {
  if (m_type != Type_String) return {};
  return std::string_view(m_storage == Storage_Inline ? m_inline : m_chars, m_size);
}

size_t JsonValue::size() const {
  if (m_type == Type_Array) return m_size;
  if (m_type == Type_Object) {
    if (m_storage != Storage_Heap) return m_size;
    return m_table != nullptr ? m_table->size : 0;
  }
  return 0;
}

JsonObject JsonValue::members() const {
  if (m_type != Type_Object) return JsonObject();
  if (m_storage != Storage_Heap) return JsonObject(m_members, nullptr, m_size);
  if (m_table == nullptr) return JsonObject();
  return JsonObject(nullptr, m_table->index, m_table->size);
}

JsonArray JsonValue::elements() const {
  return m_type == Type_Array ? JsonArray(m_elements, m_size) : JsonArray();
}

const JsonValue& JsonValue::get(std::string_view key) const {
  if (m_type != Type_Object) return g_nullValue;
  const JsonValue* value = members().find(key);
  return value != nullptr ? *value : g_nullValue;
}

const JsonValue& JsonValue::get(size_t index) const {
  if (m_type != Type_Array || index >= m_size) return g_nullValue;
  return m_elements[index];
}

bool JsonValue::readInt64(int64_t& out, int64_t min, int64_t max) const {
  if (m_type != Type_Int || m_int < min || m_int > max) return false;
  out = m_int;
  return true;
}

bool JsonValue::readInt(int& out, int min, int max) const {
  int64_t value;
  if (!readInt64(value, min, max)) return false;
  out = static_cast<int>(value);
  return true;
}

void JsonValue::setBool(bool b) {
  switch (m_type) {
    case Type_Null:
      m_type = Type_Bool;
      m_bool = b;
      break;
    case Type_Bool:
      m_bool = b;
      break;
    case Type_Int:
      m_int = b ? 1 : 0;
      break;
    default:
      break;
  }
}

void JsonValue::setInt64(int64_t i) {
  switch (m_type) {
    case Type_Null:
      m_type = Type_Int;
      m_int = i;
      break;
    case Type_Int:
      m_int = i;
      break;
    case Type_Bool:
      m_bool = i != 0;
      break;
    case Type_Float:
      m_float = static_cast<float>(i);
      break;
    default:
      break;
  }
}

void JsonValue::setFloat(float f) {
  switch (m_type) {
    case Type_Null:
      m_type = Type_Float;
      m_float = f;
      break;
    case Type_Float:
      m_float = f;
      break;
    case Type_Int:
      m_int = TruncateToInt64(f);
      break;
    default:
      break;
  }
}

void JsonValue::setString(const char* text) {
  setString(text != nullptr ? std::string_view(text) : std::string_view());
}

void JsonValue::setString(std::string_view text) {
  if (m_type != Type_Null && m_type != Type_String) return;
  // The text may be this value's own: it is copied before the old one ends.
  JsonValue fresh;
  fresh.SetText(text);
  *this = std::move(fresh);
}

namespace {

// What building into a value of the wrong kind writes to: the value it
// was asked of may have come from a server, so the write is dropped with a
// log line instead of stopping the program.
JsonValue& Discarded(const char* what) {
  PLOG_ERROR("JSON: %s ignored.", what);
  thread_local JsonValue discarded;
  discarded = JsonValue();
  return discarded;
}

}  // namespace

void JsonValue::OwnArray(uint32_t capacity) {
  ArrayHeader* header = ArrayHeader::Make(std::max(capacity, m_size));
  RelocateValues(header->Elements(), m_elements, m_size);
  if (m_storage == Storage_Heap) {
    if (m_elements != nullptr) {
      ArrayHeader* old = ArrayHeader::Of(m_elements);
      header->document = old->document;
      ::operator delete(old);
    }
  } else {
    // The elements' payloads stay in the document, which the header holds.
    header->document = DocumentOf(m_elements);
    if (m_storage == Storage_Borrowed) HoldDocument(header->document);
  }
  m_elements = header->Elements();
  m_storage = Storage_Heap;
}

void JsonValue::OwnObject() {
  auto* table = new ObjectTable;
  table->capacity = std::max<uint32_t>(8, 2 * m_size);
  table->index = new JsonMember*[table->capacity];
  for (uint32_t i = 0; i < m_size; ++i) table->index[i] = m_members + i;
  table->size = m_size;
  table->base = m_members;
  table->baseCount = m_size;
  table->document = DocumentOf(m_members);
  if (m_storage == Storage_Borrowed) HoldDocument(table->document);
  m_table = table;
  m_size = 0;
  m_storage = Storage_Heap;
}

JsonValue& JsonValue::append(Type type) {
  if (m_type == Type_Null) Reset(Type_Array);
  if (m_type != Type_Array) return Discarded("an element appended to a value that is no array");
  if (m_storage != Storage_Heap) {
    MarkChanged();
    OwnArray(2 * m_size);
  } else if (m_elements == nullptr || m_size == ArrayHeader::Of(m_elements)->capacity) {
    OwnArray(std::max<uint32_t>(4, 2 * m_size));
  }
  JsonValue* element = new (m_elements + m_size) JsonValue(type);
  ++m_size;
  return *element;
}

JsonValue& JsonValue::member(std::string_view key) {
  if (m_type == Type_Null) Reset(Type_Object);
  if (m_type != Type_Object) return Discarded("a member of a value that is no object");
  if (m_storage != Storage_Heap) {
    MarkChanged();
    uint32_t at =
        LowerBound(m_size, key, [this](uint32_t i) -> JsonMember& { return m_members[i]; });
    if (at < m_size && m_members[at].first == key) return m_members[at].second;
    OwnObject();
  }
  if (m_table == nullptr) m_table = new ObjectTable;
  ObjectTable& table = *m_table;
  uint32_t at =
      LowerBound(table.size, key, [&](uint32_t i) -> JsonMember& { return *table.index[i]; });
  if (at < table.size && table.index[at]->first == key) return table.index[at]->second;
  if (table.size == table.capacity) {
    uint32_t capacity = std::max<uint32_t>(8, 2 * table.capacity);
    auto* index = new JsonMember*[capacity];
    if (table.size != 0) memcpy(index, table.index, table.size * sizeof(JsonMember*));
    delete[] table.index;
    table.index = index;
    table.capacity = capacity;
  }
  JsonMember* added = MakeOwnMember(key);
  memmove(table.index + at + 1, table.index + at, (table.size - at) * sizeof(JsonMember*));
  table.index[at] = added;
  ++table.size;
  return added->second;
}

JsonValue& JsonValue::element(size_t index) {
  if (m_type == Type_Null) Reset(Type_Array);
  if (m_type != Type_Array || index >= m_size) {
    return Discarded("an element outside an array");
  }
  MarkChanged();
  return m_elements[index];
}

void JsonValue::write(std::string& out, int depth) const {
  switch (m_type) {
    case Type_Null:
      out += "null";
      break;
    case Type_Bool:
      out += m_bool ? "true" : "false";
      break;
    case Type_Int: {
      char buffer[kInt64TextSize];
      out.append(buffer, Int64ToText(m_int, buffer));
      break;
    }
    case Type_Float:
      WriteFloat(out, m_float);
      break;
    case Type_String:
      WriteQuoted(out, stringView());
      break;
    case Type_Array:
      out += "[\n";
      for (const JsonValue& element : elements()) {
        element.write(out, depth + 1);
        out += ",\n";
      }
      if (m_size != 0) out.resize(out.size() - 2);
      out += "\n]";
      break;
    case Type_Object: {
      out += "{\n";
      JsonObject all = members();
      for (const auto& [key, value] : all) {
        WriteQuoted(out, key);
        out += ": ";
        value.write(out, depth + 1);
        out += ",\n";
      }
      if (!all.empty()) out.resize(out.size() - 2);
      out += "\n}";
      break;
    }
  }
}

std::string JsonValue::toString() const {
  std::string out;
  out.reserve(1024);
  write(out, 0);
  return out;
}

// Parsing runs in one pass over the text that stores its tokens, so that
// each container's size is known when the value is then built from them.
//
// A token is an object, array, string or primitive (any other word). Its
// parent is the container or the key it belongs to; a key is the string token
// before a ":", and the value after the colon is its child.
class JsonBuilder {
 public:
  enum Kind : uint8_t { Kind_Object, Kind_Array, Kind_String, Kind_Primitive };
  // 16 bytes: a large document has a token for every few bytes of text. The
  // kind is the byte at `start`, and a string's "escaped" mark is the top bit
  // of its size, which nothing else reads for a string.
  struct Token {
    int32_t start;  // the "{", "[", opening quote or first byte of a primitive
    int32_t end;    // exclusive; strings: at the closing quote; -1 while a container is open
    uint32_t size;  // children: elements, members, or 1 for a key with a value
    int32_t parent;
  };
  static constexpr uint32_t kEscaped = 1u << 31;  // a string with a backslash in it

  class TokenBuffer;
  // Stores the text's tokens. Returns their count or an error.
  static int64_t Tokenize(const unsigned char* text, size_t length, TokenBuffer& buffer);

  static Kind KindOf(const char* text, const Token& token) {
    switch (text[token.start]) {
      case '{':
        return Kind_Object;
      case '[':
        return Kind_Array;
      case '"':
        return Kind_String;
      default:
        return Kind_Primitive;
    }
  }
  static bool Escaped(const Token& token) { return (token.size & kEscaped) != 0; }
  // Tokenizer results below zero.
  enum { Error_Invalid = -1, Error_Partial = -2, Error_TooDeep = -3 };

  JsonBuilder(const char* text, const Token* tokens, int32_t count)
      : m_text(text), m_tokens(tokens), m_count(count) {}
  // Builds the value from the token at the index; returns the index after its
  // tokens, or -1.
  int32_t Build(JsonValue& value, int32_t index, int depth);
  bool TooDeep() const { return m_tooDeep; }

 private:
  int32_t BuildObject(JsonValue& value, const Token& token, int32_t next, int depth);
  // Writes the string's bytes, escapes decoded; returns their count.
  size_t DecodeString(const Token& token, char* out) const;
  // The decoded string in the document, zero-terminated.
  std::string_view ArenaString(const Token& token);
  std::string_view Key(const Token& token);
  void BuildString(const Token& token, JsonValue& value);
  void ReadPrimitive(const Token& token, JsonValue& value) const;

  static constexpr int kRecentKeyBits = 8;

  const char* m_text;
  const Token* m_tokens;
  int32_t m_count;
  bool m_tooDeep = false;
  JsonArena m_arena;
  std::string_view m_recentKeys[1 << kRecentKeyBits] = {};
};

namespace {

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

unsigned HexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// What a byte means between tokens.
enum ByteClass : uint8_t {
  Byte_Primitive,  // starts a primitive
  Byte_Space,
  Byte_Open,
  Byte_Close,
  Byte_Quote,
  Byte_Colon,
  Byte_Comma,
  Byte_Zero,
};
// What a byte means inside a primitive.
enum PrimitiveClass : uint8_t { Primitive_Go, Primitive_End, Primitive_Invalid };

struct ByteTables {
  ByteClass between[256] = {};
  PrimitiveClass primitive[256] = {};
  bool plainInString[256] = {};  // all but the quote, the backslash and the zero byte

  constexpr ByteTables() {
    for (int c : {'\t', '\n', '\r', ' '}) between[c] = Byte_Space;
    between[int{'{'}] = between[int{'['}] = Byte_Open;
    between[int{'}'}] = between[int{']'}] = Byte_Close;
    between[int{'"'}] = Byte_Quote;
    between[int{':'}] = Byte_Colon;
    between[int{','}] = Byte_Comma;
    between[0] = Byte_Zero;
    for (int c = 0; c < 256; ++c) {
      primitive[c] = c < 32 || c > 126 ? Primitive_Invalid : Primitive_Go;
      plainInString[c] = c != 0 && c != '"' && c != '\\';
    }
    for (int c : {'\0', '\t', '\r', '\n', ' ', ',', ':', ']', '}'}) primitive[c] = Primitive_End;
  }
};
constexpr ByteTables kBytes;

// The first quote, backslash or zero byte at or after `p`, or `length`.
size_t FindStringStop(const unsigned char* text, size_t p, size_t length) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i zero = _mm_setzero_si128();
  while (length - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
    __m128i stops =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmpeq_epi8(bytes, zero));
    int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    p += 16;
  }
#endif
  while (p < length && kBytes.plainInString[text[p]]) ++p;
  return p;
}

char* AppendUtf8(char* out, uint32_t code) {
  char bytes[4];
  size_t n;
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    n = 1;
  } else if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    n = 2;
  } else if (code < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (code >> 18));
    bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
    n = 4;
  }
  memcpy(out, bytes, n);
  return out + n;
}

// The four hexadecimal digits at `p` (before `end`), or -1.
int32_t ReadHex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (!IsHexDigit(c)) return -1;
    code = code << 4 | HexValue(c);
  }
  return static_cast<int32_t>(code);
}

// strtod over a JSON number that is not terminated.
double ReadDouble(const char* p, const char* end) {
  double value = 0.0;
  auto result = std::from_chars(p, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod decides between infinity and zero.
    std::string copy(p, result.ptr);
    value = strtod(copy.c_str(), nullptr);
  }
  return value;
}

// The common "123.45": at most 15 digits with a point and nothing else. Both
// the digits as an integer and the power of ten are then exact doubles, and
// one division rounds correctly, giving what strtod gives. Anything else
// goes to ReadDouble.
double ReadShortDecimal(const char* p, const char* end) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* at = p;
  bool negative = at != end && *at == '-';
  if (negative) ++at;
  uint64_t digits = 0;
  int count = 0;
  int decimals = -1;  // digits after the point, -1 before it
  for (; at != end; ++at) {
    if (IsDigit(*at)) {
      digits = digits * 10 + static_cast<unsigned>(*at - '0');
      ++count;
      if (decimals >= 0) ++decimals;
    } else if (*at == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (at != end || count == 0 || count > 15 || decimals < 0) return ReadDouble(p, end);
  double value = static_cast<double>(digits) / kPowers[decimals];
  return negative ? -value : value;
}

// Whether a word outside quotes is one JSON allows: true, false, null or a
// number, -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?.
bool IsJsonWord(const unsigned char* p, const unsigned char* end) {
  size_t length = static_cast<size_t>(end - p);
  switch (*p) {
    case 't':
      return length == 4 && memcmp(p, "true", 4) == 0;
    case 'f':
      return length == 5 && memcmp(p, "false", 5) == 0;
    case 'n':
      return length == 4 && memcmp(p, "null", 4) == 0;
    default:
      break;
  }
  if (*p == '-') ++p;
  if (p == end || !IsDigit(*p)) return false;
  if (*p++ == '0') {
    if (p != end && IsDigit(*p)) return false;  // no leading zeros
  } else {
    while (p != end && IsDigit(*p)) ++p;
  }
  if (p != end && *p == '.') {
    if (++p == end || !IsDigit(*p)) return false;
    while (p != end && IsDigit(*p)) ++p;
  }
  if (p != end && (*p | 0x20) == 'e') {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return false;
    while (p != end && IsDigit(*p)) ++p;
  }
  return p == end;
}

}  // namespace

// The token array of one parse, grown as the tokenizer fills it. Each thread
// keeps its largest one, up to 64 MB (the tokens of a 10 MB reply), for the
// next parse: replies of one kind come again and again, and a fresh array of
// that size would fault in all of its pages each time. A parse on the same thread while this one
// runs (none does today) gets its own array.
class JsonBuilder::TokenBuffer {
 public:
  // `expected` tokens at first.
  explicit TokenBuffer(size_t expected) {
    Kept& kept = KeptBuffer();
    if (!kept.inUse && kept.tokens != nullptr) {
      m_own = std::move(kept.tokens);
      m_capacity = kept.capacity;
      kept.capacity = 0;
      kept.inUse = true;
      m_kept = true;
    }
    if (m_capacity < expected) Grow(expected);
  }
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;
  ~TokenBuffer() {
    Kept& kept = KeptBuffer();
    if (m_kept) kept.inUse = false;
    if (!kept.inUse && m_capacity > kept.capacity && m_capacity * sizeof(Token) <= kKeptBytes) {
      kept.tokens = std::move(m_own);
      kept.capacity = m_capacity;
    }
  }
  Token* Get() { return m_own.get(); }
  size_t Capacity() const { return m_capacity; }
  // Room for at least `needed` tokens, the first `used` kept.
  Token* Grow(size_t needed, size_t used = 0) {
    size_t capacity = std::max(needed, m_capacity * 2);
    auto tokens = std::make_unique_for_overwrite<Token[]>(capacity);
    if (used != 0) memcpy(tokens.get(), m_own.get(), used * sizeof(Token));
    m_own = std::move(tokens);
    m_capacity = capacity;
    return m_own.get();
  }

 private:
  static constexpr size_t kKeptBytes = 64u << 20;
  struct Kept {
    std::unique_ptr<Token[]> tokens;
    size_t capacity = 0;
    bool inUse = false;
  };
  static Kept& KeptBuffer() {
    thread_local Kept kept;
    return kept;
  }

  std::unique_ptr<Token[]> m_own;
  size_t m_capacity = 0;
  bool m_kept = false;
};

int64_t JsonBuilder::Tokenize(const unsigned char* text, size_t length, TokenBuffer& buffer) {
  Token* tokens = buffer.Get();
  size_t capacity = buffer.Capacity();
  size_t next = 0;  // tokens stored
  // Room for one more token, the array grown when full.
  auto room = [&] {
    if (next >= capacity) {
      tokens = buffer.Grow(next + 1, next);
      capacity = buffer.Capacity();
    }
  };
  auto isContainer = [&](int32_t index) {
    unsigned char c = text[tokens[index].start];
    return c == '{' || c == '[';
  };
  int32_t parent = -1;
  int depth = 0;  // open containers
  // ":" makes the last token (the key) the parent; "," after a key's value
  // goes back to the key's container.
  auto colon = [&] { parent = static_cast<int32_t>(next) - 1; };
  auto comma = [&] {
    if (parent != -1 && !isContainer(parent)) parent = tokens[parent].parent;
  };
  // The separators and blanks right after a string or primitive, taken here
  // rather than one byte per round of the main loop: the same handling, but
  // with branches that predict well on the usual `"key": value, ` pattern.
  size_t pos = 0;
  auto separators = [&] {
    while (pos + 1 < length) {
      switch (kBytes.between[text[pos + 1]]) {
        case Byte_Space:
          break;
        case Byte_Colon:
          colon();
          break;
        case Byte_Comma:
          comma();
          break;
        default:
          return;
      }
      ++pos;
    }
  };
  for (; pos < length; ++pos) {
    unsigned char c = text[pos];
    switch (kBytes.between[c]) {
      case Byte_Zero:
        pos = length - 1;  // ends the scan
        break;
      case Byte_Space:
        break;
      case Byte_Open: {
        room();
        if (++depth > kJsonMaxDepth) return Error_TooDeep;
        Token& token = tokens[next];
        token.start = static_cast<int32_t>(pos);
        token.end = -1;
        token.size = 0;
        token.parent = parent;
        if (parent != -1) ++tokens[parent].size;
        parent = static_cast<int32_t>(next);
        ++next;
        break;
      }
      case Byte_Close: {
        if (next == 0) return Error_Invalid;
        unsigned char opener = c == '}' ? '{' : '[';
        // The innermost open container on the chain from the last token;
        // a closer with none is ignored.
        int32_t index = static_cast<int32_t>(next - 1);
        for (;;) {
          Token& token = tokens[index];
          if (token.end == -1) {
            if (text[token.start] != opener) return Error_Invalid;
            token.end = static_cast<int32_t>(pos + 1);
            parent = token.parent;
            --depth;
            break;
          }
          if (token.parent == -1) break;
          index = token.parent;
        }
        break;
      }
      case Byte_Quote: {
        size_t start = pos + 1;
        size_t p = start;
        bool escaped = false;
        for (;;) {
          p = FindStringStop(text, p, length);
          if (p >= length || text[p] == '\0') return Error_Partial;
          if (text[p] == '"') break;
          // A backslash and what it escapes.
          escaped = true;
          if (p + 1 >= length) return Error_Partial;
          switch (text[++p]) {
            case '"':
            case '/':
            case '\\':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
              ++p;
              break;
            case 'u':
              ++p;
              for (int i = 0; i < 4 && p < length && text[p] != '\0'; ++i, ++p) {
                if (!IsHexDigit(text[p])) return Error_Invalid;
              }
              break;
            default:
              return Error_Invalid;
          }
        }
        room();
        Token& token = tokens[next];
        token.start = static_cast<int32_t>(pos);
        token.end = static_cast<int32_t>(p);
        token.size = escaped ? kEscaped : 0;
        token.parent = parent;
        if (parent != -1) ++tokens[parent].size;
        ++next;
        pos = p;
        separators();
        break;
      }
      case Byte_Colon:
        colon();
        break;
      case Byte_Comma:
        comma();
        break;
      case Byte_Primitive: {
        // Runs to white space, ",", ":", "]", "}", a zero byte or the end;
        // only printable ASCII belongs to it.
        size_t p = pos;
        PrimitiveClass what = Primitive_End;
        while (p < length && (what = kBytes.primitive[text[p]]) == Primitive_Go) ++p;
        if (p < length && what == Primitive_Invalid) return Error_Invalid;
        if (!IsJsonWord(text + pos, text + p)) return Error_Invalid;
        room();
        Token& token = tokens[next];
        token.start = static_cast<int32_t>(pos);
        token.end = static_cast<int32_t>(p);
        token.size = 0;
        token.parent = parent;
        if (parent != -1) ++tokens[parent].size;
        ++next;
        pos = p - 1;
        separators();
        break;
      }
    }
  }
  if (depth != 0) return Error_Partial;
  return static_cast<int64_t>(next);
}

size_t JsonBuilder::DecodeString(const Token& token, char* out) const {
  const char* p = m_text + token.start + 1;
  const char* end = m_text + token.end;
  if (!Escaped(token)) {
    memcpy(out, p, static_cast<size_t>(end - p));
    return static_cast<size_t>(end - p);
  }
  char* at = out;
  auto copy = [&](const char* from, const char* to) {
    memcpy(at, from, static_cast<size_t>(to - from));
    at += to - from;
  };
  const char* backslash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
  while (backslash != nullptr) {
    copy(p, backslash);
    p = backslash + 1;
    if (p == end) {
      *at++ = '\\';
      break;
    }
    char c = *p++;
    switch (c) {
      case 'u': {
        int32_t code = ReadHex4(p, end);
        if (code < 0) {
          *at++ = 'u';  // the tokenizer lets nothing shorter through; kept as text
          break;
        }
        p += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          int32_t low = end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? ReadHex4(p + 2, end) : -1;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            p += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else {
            code = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
          }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
          code = 0xFFFD;
        }
        // Never longer than its escape: 3 bytes for 6, 4 for 12.
        at = AppendUtf8(at, static_cast<uint32_t>(code));
        break;
      }
      default:
        *at++ = Unescaped(c);
        break;
    }
    backslash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
  }
  copy(p, end);
  return static_cast<size_t>(at - out);
}

std::string_view JsonBuilder::ArenaString(const Token& token) {
  // Decoding never makes a text longer than its quoted form.
  size_t most = static_cast<size_t>(token.end - token.start - 1);
  char* bytes = m_arena.Allocate(most + 1, 1);
  size_t length = DecodeString(token, bytes);
  bytes[length] = '\0';
  m_arena.GiveBack(bytes + length + 1);
  return std::string_view(bytes, length);
}

std::string_view JsonBuilder::Key(const Token& token) {
  // Records of one kind repeat their keys: the bytes of a recent key of the
  // same text are shared.
  if (Escaped(token)) return ArenaString(token);
  const char* p = m_text + token.start + 1;
  size_t length = static_cast<size_t>(token.end - token.start - 1);
  uint32_t hash = static_cast<uint32_t>(length) * 0x9E3779B1u;
  if (length != 0) {
    hash ^= static_cast<unsigned char>(p[0]) * 0x85EBCA6Bu;
    hash ^= static_cast<unsigned char>(p[length - 1]) * 0xC2B2AE35u;
  }
  std::string_view& recent = m_recentKeys[hash >> (32 - kRecentKeyBits)];
  if (recent.size() == length && recent.data() != nullptr &&
      memcmp(recent.data(), p, length) == 0) {
    return recent;
  }
  recent = ArenaString(token);
  return recent;
}

void JsonBuilder::BuildString(const Token& token, JsonValue& value) {
  value.m_type = JsonValue::Type_String;
  size_t quoted = static_cast<size_t>(token.end - token.start - 1);
  if (!Escaped(token) && quoted <= JsonValue::kInlineBytes) {
    value.m_storage = JsonValue::Storage_Inline;
    value.m_int = 0;
    memcpy(value.m_inline, m_text + token.start + 1, quoted);
    value.m_size = static_cast<uint32_t>(quoted);
    return;
  }
  std::string_view text = ArenaString(token);
  value.m_size = static_cast<uint32_t>(text.size());
  if (text.size() <= JsonValue::kInlineBytes) {
    value.m_storage = JsonValue::Storage_Inline;
    value.m_int = 0;
    memcpy(value.m_inline, text.data(), text.size());
    m_arena.GiveBack(const_cast<char*>(text.data()));
    return;
  }
  value.m_storage = JsonValue::Storage_Borrowed;
  value.m_chars = text.data();
}

void JsonBuilder::ReadPrimitive(const Token& token, JsonValue& value) const {
  const char* start = m_text + token.start;
  const char* end = m_text + token.end;
  switch (*start) {
    case 'f':
      value.m_type = JsonValue::Type_Bool;
      value.m_bool = false;
      return;
    case 't':
      value.m_type = JsonValue::Type_Bool;
      value.m_bool = true;
      return;
    case 'n':
      value.m_type = JsonValue::Type_Null;
      return;
    default:
      break;
  }
  const char* p = start;
  bool negative = *p == '-';
  if (negative) ++p;
  uint64_t limit = negative ? uint64_t{1} << 63 : INT64_MAX;
  uint64_t magnitude = 0;
  for (; p != end && IsDigit(*p); ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;  // saturated: the remaining digits change nothing
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (p != end) {  // a fraction or an exponent follows the digits
    value.m_type = JsonValue::Type_Float;
    value.m_float = static_cast<float>(ReadShortDecimal(start, end));
  } else {
    value.m_type = JsonValue::Type_Int;
    value.m_int = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  }
}

namespace {

// Orders members that were appended in arrival order; of repeated keys the
// last one stays. Members move by their bytes. Returns the count kept.
uint32_t SortMembers(JsonMember* members, uint32_t count) {
  using Bytes = std::array<unsigned char, sizeof(JsonMember)>;
  auto raw = [](JsonMember* member) { return static_cast<void*>(member); };
  if (count <= 16) {
    // Insertion sort: stable, and quick on the short, nearly ordered member
    // lists of typical replies.
    for (uint32_t i = 1; i < count; ++i) {
      alignas(JsonMember) Bytes moving;
      memcpy(moving.data(), raw(members + i), sizeof(JsonMember));
      std::string_view key = members[i].first;
      uint32_t j = i;
      for (; j > 0 && KeyLess(key, members[j - 1].first); --j) {
        memcpy(raw(members + j), raw(members + j - 1), sizeof(JsonMember));
      }
      memcpy(raw(members + j), moving.data(), sizeof(JsonMember));
    }
  } else {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [members](uint32_t a, uint32_t b) {
      return KeyLess(members[a].first, members[b].first);
    });
    std::vector<Bytes> copy(count);
    memcpy(copy.data(), raw(members), count * sizeof(JsonMember));
    for (uint32_t i = 0; i < count; ++i) {
      memcpy(raw(members + i), copy[order[i]].data(), sizeof(JsonMember));
    }
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i + 1 < count && members[i].first == members[i + 1].first) {
      members[i].second.~JsonValue();  // a later member of this key replaces it
      continue;
    }
    if (kept != i) memcpy(raw(members + kept), raw(members + i), sizeof(JsonMember));
    ++kept;
  }
  return kept;
}

}  // namespace

int32_t JsonBuilder::BuildObject(JsonValue& value, const Token& token, int32_t next, int depth) {
  value.m_type = JsonValue::Type_Object;
  uint32_t count = token.size;
  if (count == 0) return next;
  // Members go into one run in arrival order and are sorted once at the end
  // when they did not arrive in order.
  auto* members = reinterpret_cast<JsonMember*>(
      m_arena.Allocate(size_t{count} * sizeof(JsonMember), alignof(JsonMember)));
  value.m_members = members;
  value.m_storage = JsonValue::Storage_Borrowed;
  bool ordered = true;
  uint32_t made = 0;
  while (made < count) {
    if (next >= m_count || KindOf(m_text, m_tokens[next]) != Kind_String) {
      next = -1;
      break;
    }
    JsonMember* member = new (members + made) JsonMember{Key(m_tokens[next]), JsonValue()};
    if (ordered && made > 0 && !KeyLess(members[made - 1].first, member->first)) ordered = false;
    value.m_size = ++made;
    next = Build(member->second, next + 1, depth + 1);
    if (next < 0) break;
  }
  if (!ordered) value.m_size = SortMembers(members, made);
  if (value.m_size == 0) {
    value.m_members = nullptr;
    value.m_storage = JsonValue::Storage_Heap;
  }
  return next;
}

int32_t JsonBuilder::Build(JsonValue& value, int32_t index, int depth) {
  if (index >= m_count) return -1;
  const Token& token = m_tokens[index];
  switch (KindOf(m_text, token)) {
    case Kind_Object:
      if (depth >= kJsonMaxDepth) {
        m_tooDeep = true;
        return -1;
      }
      return BuildObject(value, token, index + 1, depth);
    case Kind_Array: {
      if (depth >= kJsonMaxDepth) {
        m_tooDeep = true;
        return -1;
      }
      value.m_type = JsonValue::Type_Array;
      uint32_t count = token.size;
      int32_t next = index + 1;
      if (count == 0) return next;
      auto* elements = reinterpret_cast<JsonValue*>(
          m_arena.Allocate(size_t{count} * sizeof(JsonValue), alignof(JsonValue)));
      for (uint32_t i = 0; i < count; ++i) new (elements + i) JsonValue();
      value.m_elements = elements;
      value.m_size = count;
      value.m_storage = JsonValue::Storage_Borrowed;
      for (uint32_t i = 0; i < count; ++i) {
        next = Build(elements[i], next, depth + 1);
        if (next < 0) return -1;
      }
      return next;
    }
    case Kind_String:
      BuildString(token, value);
      return index + 1;
    default:
      ReadPrimitive(token, value);
      return index + 1;
  }
}

bool Json::parse(const char* text, ptrdiff_t length) {
  if (text == nullptr) return false;
  size_t size = length < 0 ? strlen(text) : static_cast<size_t>(length);
  if (size > INT32_MAX) return false;  // token offsets are 32-bit
  auto bytes = reinterpret_cast<const unsigned char*>(text);

  // Documents have a token for every 5 to 10 bytes of text; the array grows
  // past this guess when needed.
  JsonBuilder::TokenBuffer tokens(size / 4 + 16);
  int64_t count = JsonBuilder::Tokenize(bytes, size, tokens);
  if (count <= 0) return false;

  JsonValue built;
  bool tooDeep;
  {
    JsonBuilder builder(text, tokens.Get(), static_cast<int32_t>(count));
    builder.Build(built, 0, 0);
    tooDeep = builder.TooDeep();
    // The root holds the document from here on; the builder lets go of it.
    if (built.m_storage == Storage_Borrowed) {
      HoldDocument(DocumentOf(built.m_chars));
      built.m_storage = Storage_Document;
    }
  }
  if (m_type == Type_Object && JsonValue::size() != 0 && built.m_type == Type_Object) {
    // Parsing into an object with members: each key replaces in place.
    for (uint32_t i = 0; i < built.m_size; ++i) {
      JsonMember& parsed = built.m_members[i];
      member(parsed.first) = std::move(parsed.second);
    }
  } else {
    static_cast<JsonValue&>(*this) = std::move(built);
  }
  return !tooDeep;
}

bool Json::parseFile(const char* path) {
  FILE* file = POpenFile(path);
  if (file == nullptr) {
    PLOG_ERROR("Cannot parse JSON from file '%s': unable to read file.", path);
    return false;
  }
  int64_t size = PGetFileSize(file);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  text.resize(PReadFile(file, text.data(), text.size()));
  fclose(file);
  return parse(text.c_str(), static_cast<ptrdiff_t>(text.size()));
}
