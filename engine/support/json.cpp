#include "engine/support/json.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/support/int64_text.h"

namespace {

const JsonValue g_nullValue;
const std::string g_emptyString;
const JsonValue::Array g_emptyArray;
const JsonValue::Object g_emptyObject;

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

void WriteQuoted(std::string& out, const std::string& text) {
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

// Parsed documents hold many small objects. Their member blocks are carved
// out of large chunks instead of one heap allocation each: a chunk counts
// the blocks in it and goes back when the last one is released, whichever
// value (or thread) that happens in. Released chunks wait in a cache for the
// next parse, which keeps the pages of a large reply mapped from one parse to
// the next instead of faulting them in again; the cache holds the members of
// a 10 MB array of small records.
struct JsonChunk {
  std::atomic<uint32_t> live;  // blocks in it, plus one while a parse fills it
  uint32_t capacity;           // bytes after the header
  JsonChunk* nextFree;

  char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr uint32_t kChunkBytes = 64 * 1024 - sizeof(JsonChunk);
constexpr size_t kCachedChunks = 1024;  // 64 MB kept at most

class ChunkCache {
 public:
  JsonChunk* Take(uint32_t bytes) {
    if (bytes <= kChunkBytes) {
      std::lock_guard<std::mutex> lock(m_lock);
      if (JsonChunk* chunk = m_free) {
        m_free = chunk->nextFree;
        --m_count;
        return chunk;
      }
      bytes = kChunkBytes;
    }
    auto* chunk = static_cast<JsonChunk*>(::operator new(sizeof(JsonChunk) + bytes));
    new (&chunk->live) std::atomic<uint32_t>(0);
    chunk->capacity = bytes;
    chunk->nextFree = nullptr;
    return chunk;
  }

  void Give(JsonChunk* chunk) {
    if (chunk->capacity == kChunkBytes) {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_count < kCachedChunks) {
        chunk->nextFree = m_free;
        m_free = chunk;
        ++m_count;
        return;
      }
    }
    ::operator delete(chunk);
  }

 private:
  std::mutex m_lock;
  JsonChunk* m_free = nullptr;
  size_t m_count = 0;
};

// Never destroyed: values may be released during the program's exit.
ChunkCache& Chunks() {
  static ChunkCache* cache = new ChunkCache;
  return *cache;
}

void ReleaseChunk(JsonChunk* chunk) {
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    chunk->live.store(0, std::memory_order_relaxed);
    Chunks().Give(chunk);
  }
}

}  // namespace

// The chunk that one parse is filling. While it fills one, the chunk's count
// holds a large bias instead of one increment per block, so that blocks
// released during the parse never bring it to zero; leaving the chunk trades
// the bias for the number of blocks made in it.
class JsonArena {
 public:
  JsonArena() = default;
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  ~JsonArena() { Leave(); }

  // `bytes` (a multiple of 8) for one block, counted in its chunk.
  void* Allocate(size_t bytes, JsonChunk** chunk) {
    if (m_chunk == nullptr || m_chunk->capacity - m_used < bytes) {
      Leave();
      m_chunk = Chunks().Take(static_cast<uint32_t>(bytes));
      m_chunk->live.store(kBias, std::memory_order_relaxed);
      m_used = 0;
      m_made = 0;
    }
    void* at = m_chunk->Bytes() + m_used;
    m_used += static_cast<uint32_t>(bytes);
    ++m_made;
    *chunk = m_chunk;
    return at;
  }

 private:
  static constexpr uint32_t kBias = 1u << 30;  // more blocks than a chunk can hold

  void Leave() {
    if (m_chunk == nullptr) return;
    // The bias stands for the blocks made plus one reference of the arena's
    // own, which ReleaseChunk drops.
    m_chunk->live.fetch_sub(kBias - m_made - 1, std::memory_order_acq_rel);
    ReleaseChunk(m_chunk);
    m_chunk = nullptr;
  }

  JsonChunk* m_chunk = nullptr;
  uint32_t m_used = 0;
  uint32_t m_made = 0;
};

// A batch of members; the oldest block may also hold the index after them.
struct JsonObject::Block {
  Block* next;
  JsonChunk* chunk;  // the arena chunk it lives in, or null for the heap
  uint32_t used;
  uint32_t capacity;

  Member* Slots() { return reinterpret_cast<Member*>(this + 1); }
  Member** IndexAfterSlots() { return reinterpret_cast<Member**>(Slots() + capacity); }

  static size_t Bytes(uint32_t capacity, bool withIndex) {
    static_assert(sizeof(Block) % alignof(Member) == 0 && alignof(Member) >= alignof(Member*));
    static_assert(sizeof(Member) % 8 == 0 && alignof(Member) <= 8);
    return sizeof(Block) + capacity * sizeof(Member) + (withIndex ? capacity * sizeof(Member*) : 0);
  }

  static Block* Make(uint32_t capacity, bool withIndex) {
    return new (::operator new(Bytes(capacity, withIndex))) Block{nullptr, nullptr, 0, capacity};
  }

  static Block* MakeInArena(JsonArena& arena, uint32_t capacity) {
    JsonChunk* chunk = nullptr;
    void* at = arena.Allocate(Bytes(capacity, true), &chunk);
    return new (at) Block{nullptr, chunk, 0, capacity};
  }

  static void Free(Block* block) {
    if (block->chunk != nullptr) {
      ReleaseChunk(block->chunk);
    } else {
      ::operator delete(block);
    }
  }
};

JsonObject::JsonObject(const JsonObject& other) {
  if (other.m_size == 0) return;
  Reserve(other.m_size);
  try {
    for (uint32_t i = 0; i < other.m_size; ++i) {
      m_index[m_size++] = &MakeMember(*other.m_index[i]);
    }
  } catch (...) {
    Release();
    throw;
  }
}

JsonObject::JsonObject(JsonObject&& other) noexcept
    : m_index(other.m_index),
      m_blocks(other.m_blocks),
      m_size(other.m_size),
      m_indexCapacity(other.m_indexCapacity),
      m_indexInBlock(other.m_indexInBlock) {
  other.m_index = nullptr;
  other.m_blocks = nullptr;
  other.m_size = 0;
  other.m_indexCapacity = 0;
  other.m_indexInBlock = false;
}

JsonObject::~JsonObject() { Release(); }

void JsonObject::Release() {
  if (!m_indexInBlock) ::operator delete(m_index);
  m_index = nullptr;
  m_size = 0;
  m_indexCapacity = 0;
  m_indexInBlock = false;
  // Emptied members of repeated keys are among the used slots too.
  while (m_blocks != nullptr) {
    Block* block = m_blocks;
    m_blocks = block->next;
    Member* slots = block->Slots();
    for (uint32_t i = 0; i < block->used; ++i) slots[i].~Member();
    Block::Free(block);
  }
}

uint32_t JsonObject::LowerBound(std::string_view key) const {
  uint32_t low = 0;
  uint32_t count = m_size;
  while (count > 0) {
    uint32_t half = count / 2;
    if (KeyLess(m_index[low + half]->first, key)) {
      low += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return low;
}

const JsonValue* JsonObject::find(std::string_view key) const {
  uint32_t at = LowerBound(key);
  return at < m_size && m_index[at]->first == key ? &m_index[at]->second : nullptr;
}

void JsonObject::Reserve(uint32_t count) {
  if (count == 0) return;
  if (m_blocks == nullptr) {
    m_blocks = Block::Make(count, true);
    m_index = m_blocks->IndexAfterSlots();
    m_indexCapacity = count;
    m_indexInBlock = true;
    return;
  }
  if (m_blocks->capacity - m_blocks->used < count) {
    Block* block = Block::Make(std::max(count, std::max<uint32_t>(4, m_size)), false);
    block->next = m_blocks;
    m_blocks = block;
  }
  if (m_indexCapacity - m_size < count) GrowIndex(m_size + count);
}

void JsonObject::ReserveInArena(JsonArena& arena, uint32_t count) {
  if (count == 0 || m_blocks != nullptr) {
    Reserve(count);
    return;
  }
  m_blocks = Block::MakeInArena(arena, count);
  m_index = m_blocks->IndexAfterSlots();
  m_indexCapacity = count;
  m_indexInBlock = true;
}

void JsonObject::GrowIndex(uint32_t needed) {
  uint32_t capacity = std::max(needed, std::max<uint32_t>(8, 2 * m_indexCapacity));
  auto index = static_cast<Member**>(::operator new(capacity * sizeof(Member*)));
  if (m_size != 0) memcpy(index, m_index, m_size * sizeof(Member*));
  if (!m_indexInBlock) ::operator delete(m_index);
  m_index = index;
  m_indexCapacity = capacity;
  m_indexInBlock = false;
}

template <typename... Key>
JsonObject::Member& JsonObject::MakeMember(Key&&... key) {
  Member* member = m_blocks->Slots() + m_blocks->used;
  new (member) Member(std::forward<Key>(key)...);
  ++m_blocks->used;
  return *member;
}

JsonValue& JsonObject::findOrAdd(std::string_view key) {
  uint32_t at = LowerBound(key);
  if (at < m_size && m_index[at]->first == key) return m_index[at]->second;
  Reserve(m_size == 0 && m_blocks == nullptr ? 4 : 1);
  Member& member =
      MakeMember(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
  memmove(m_index + at + 1, m_index + at, (m_size - at) * sizeof(Member*));
  m_index[at] = &member;
  ++m_size;
  return member.second;
}

void JsonObject::SortAppended() {
  auto less = [](const Member* a, const Member* b) { return KeyLess(a->first, b->first); };
  if (m_size <= 16) {
    // Insertion sort: stable, and quick on the short, nearly ordered member
    // lists of typical replies.
    for (uint32_t i = 1; i < m_size; ++i) {
      Member* member = m_index[i];
      uint32_t j = i;
      for (; j > 0 && less(member, m_index[j - 1]); --j) m_index[j] = m_index[j - 1];
      m_index[j] = member;
    }
  } else {
    std::stable_sort(m_index, m_index + m_size, less);
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m_size; ++i) {
    if (i + 1 < m_size && m_index[i]->first == m_index[i + 1]->first) {
      m_index[i]->second = JsonValue();  // a later member of this key replaces it
      continue;
    }
    m_index[kept++] = m_index[i];
  }
  m_size = kept;
}

void JsonValue::Reset(Type type) {
  switch (m_type) {
    case Type_String:
      m_string.~basic_string();
      break;
    case Type_Array:
      m_array.~vector();
      break;
    case Type_Object:
      m_object.~JsonObject();
      break;
    default:
      break;
  }
  m_type = type;
  switch (type) {
    case Type_String:
      new (&m_string) std::string();
      break;
    case Type_Array:
      new (&m_array) Array();
      break;
    case Type_Object:
      new (&m_object) Object();
      break;
    default:
      m_int = 0;
      break;
  }
}

void JsonValue::TakePayload(JsonValue& other) noexcept {
  m_type = other.m_type;
  switch (m_type) {
    case Type_String:
      new (&m_string) std::string(std::move(other.m_string));
      other.m_string.~basic_string();
      break;
    case Type_Array:
      new (&m_array) Array(std::move(other.m_array));
      other.m_array.~vector();
      break;
    case Type_Object:
      new (&m_object) Object(std::move(other.m_object));
      other.m_object.~JsonObject();
      break;
    default:
      m_int = other.m_int;
      break;
  }
  other.m_type = Type_Null;
  other.m_int = 0;
}

void JsonValue::CopyPayload(const JsonValue& other) {
  m_type = Type_Null;  // until the copy stands, should it throw
  m_int = 0;
  switch (other.m_type) {
    case Type_String:
      new (&m_string) std::string(other.m_string);
      break;
    case Type_Array:
      new (&m_array) Array(other.m_array);
      break;
    case Type_Object:
      new (&m_object) Object(other.m_object);
      break;
    case Type_Bool:
      m_bool = other.m_bool;
      break;
    case Type_Float:
      m_float = other.m_float;
      break;
    default:
      m_int = other.m_int;
      break;
  }
  m_type = other.m_type;
}

JsonValue::JsonValue(Type type) : m_int(0) {
  if (type <= Type_Object) Reset(type);
}

JsonValue::JsonValue(const JsonValue& other) { CopyPayload(other); }

JsonValue::JsonValue(JsonValue&& other) noexcept { TakePayload(other); }

JsonValue::~JsonValue() {
  switch (m_type) {
    case Type_String:
      m_string.~basic_string();
      break;
    case Type_Array:
      m_array.~vector();
      break;
    case Type_Object:
      m_object.~JsonObject();
      break;
    default:
      break;
  }
}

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
  Reset(Type_Null);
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

const char* JsonValue::asString() const { return m_type == Type_String ? m_string.c_str() : ""; }

const std::string& JsonValue::stringValue() const {
  return m_type == Type_String ? m_string : g_emptyString;
}

size_t JsonValue::size() const {
  if (m_type == Type_Array) return m_array.size();
  if (m_type == Type_Object) return m_object.size();
  return 0;
}

const JsonValue& JsonValue::get(std::string_view key) const {
  if (m_type != Type_Object) return g_nullValue;
  const JsonValue* value = m_object.find(key);
  return value != nullptr ? *value : g_nullValue;
}

const JsonValue& JsonValue::get(size_t index) const {
  if (m_type != Type_Array || index >= m_array.size()) return g_nullValue;
  return m_array[index];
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

const JsonValue::Array& JsonValue::elements() const {
  return m_type == Type_Array ? m_array : g_emptyArray;
}

const JsonValue::Object& JsonValue::members() const {
  return m_type == Type_Object ? m_object : g_emptyObject;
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
  if (m_type == Type_Null) Reset(Type_String);
  if (m_type == Type_String) m_string.assign(text.data(), text.size());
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

JsonValue& JsonValue::append(Type type) {
  if (m_type == Type_Null) Reset(Type_Array);
  if (m_type != Type_Array) return Discarded("an element appended to a value that is no array");
  return m_array.emplace_back(type);
}

JsonValue& JsonValue::member(std::string_view key) {
  if (m_type == Type_Null) Reset(Type_Object);
  if (m_type != Type_Object) return Discarded("a member of a value that is no object");
  return m_object.findOrAdd(key);
}

JsonValue& JsonValue::element(size_t index) {
  if (m_type == Type_Null) Reset(Type_Array);
  if (m_type != Type_Array || index >= m_array.size()) {
    return Discarded("an element outside an array");
  }
  return m_array[index];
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
      WriteQuoted(out, m_string);
      break;
    case Type_Array:
      out += "[\n";
      for (const JsonValue& element : m_array) {
        element.write(out, depth + 1);
        out += ",\n";
      }
      if (!m_array.empty()) out.resize(out.size() - 2);
      out += "\n]";
      break;
    case Type_Object:
      out += "{\n";
      for (const auto& [key, value] : m_object) {
        WriteQuoted(out, key);
        out += ": ";
        value.write(out, depth + 1);
        out += ",\n";
      }
      if (!m_object.empty()) out.resize(out.size() - 2);
      out += "\n}";
      break;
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
  int32_t BuildObject(JsonObject& object, const Token& token, int32_t next, int depth);
  void DecodeString(const Token& token, std::string& out) const;
  void ReadPrimitive(const Token& token, JsonValue& value) const;

  const char* m_text;
  const Token* m_tokens;
  int32_t m_count;
  bool m_tooDeep = false;
  JsonArena m_arena;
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

void AppendUtf8(std::string& out, uint32_t code) {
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
  out.append(bytes, n);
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
// that size would fault in all of its pages each time. A parse on the same thread while this one runs (none
// does today) gets its own array.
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

void JsonBuilder::DecodeString(const Token& token, std::string& out) const {
  const char* p = m_text + token.start + 1;
  const char* end = m_text + token.end;
  if (!Escaped(token)) {
    out.assign(p, end);
    return;
  }
  out.clear();
  const char* backslash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
  while (backslash != nullptr) {
    out.append(p, backslash);
    p = backslash + 1;
    if (p == end) {
      out += '\\';
      break;
    }
    char c = *p++;
    switch (c) {
      case 'u': {
        int32_t code = ReadHex4(p, end);
        if (code < 0) {
          out += 'u';  // the tokenizer lets nothing shorter through; kept as text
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
        AppendUtf8(out, static_cast<uint32_t>(code));
        break;
      }
      default:
        out += Unescaped(c);
        break;
    }
    backslash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
  }
  out.append(p, end);
}

// A primitive is a word the tokenizer checked: true, false, null or a JSON
// number. A number with a fraction or an exponent is a float, any other an
// integer; an integer beyond the 64-bit range saturates. The value is null
// or a scalar when this is called.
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

int32_t JsonBuilder::BuildObject(JsonObject& object, const Token& token, int32_t next, int depth) {
  std::string key;
  if (!object.empty()) {
    // Parsing into an object with members: each key replaces in place.
    for (uint32_t i = 0; i < token.size; ++i) {
      if (next >= m_count || KindOf(m_text, m_tokens[next]) != Kind_String) return -1;
      DecodeString(m_tokens[next], key);
      JsonValue& member = object.findOrAdd(key);
      member = JsonValue();
      next = Build(member, next + 1, depth + 1);
      if (next < 0) return -1;
    }
    return next;
  }
  // Members go into one block in arrival order and are sorted once at the
  // end when they did not arrive in order.
  object.ReserveInArena(m_arena, static_cast<uint32_t>(token.size));
  bool ordered = true;
  for (uint32_t i = 0; i < token.size && next >= 0; ++i) {
    if (next >= m_count || KindOf(m_text, m_tokens[next]) != Kind_String) {
      next = -1;
      break;
    }
    const Token& keyToken = m_tokens[next];
    JsonObject::Member* member;
    if (!Escaped(keyToken)) {
      member = &object.MakeMember(
          std::piecewise_construct,
          std::forward_as_tuple(m_text + keyToken.start + 1,
                                static_cast<size_t>(keyToken.end - keyToken.start - 1)),
          std::forward_as_tuple());
    } else {
      DecodeString(keyToken, key);
      member = &object.MakeMember(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                  std::forward_as_tuple());
    }
    if (ordered && object.m_size > 0 &&
        !KeyLess(object.m_index[object.m_size - 1]->first, member->first)) {
      ordered = false;
    }
    object.m_index[object.m_size++] = member;
    next = Build(member->second, next + 1, depth + 1);
  }
  if (!ordered) object.SortAppended();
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
      if (value.m_type != JsonValue::Type_Object) value.Reset(JsonValue::Type_Object);
      return BuildObject(value.m_object, token, index + 1, depth);
    case Kind_Array: {
      if (depth >= kJsonMaxDepth) {
        m_tooDeep = true;
        return -1;
      }
      if (value.m_type != JsonValue::Type_Array) value.Reset(JsonValue::Type_Array);
      JsonValue::Array& array = value.m_array;
      array.clear();
      array.resize(static_cast<size_t>(token.size));
      int32_t next = index + 1;
      for (JsonValue& element : array) {
        next = Build(element, next, depth + 1);
        if (next < 0) return -1;
      }
      return next;
    }
    case Kind_String:
      if (value.m_type != JsonValue::Type_String) value.Reset(JsonValue::Type_String);
      DecodeString(token, value.m_string);
      return index + 1;
    default:
      if (value.m_type >= JsonValue::Type_String) value.Reset(JsonValue::Type_Null);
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

  JsonBuilder builder(text, tokens.Get(), static_cast<int32_t>(count));
  builder.Build(*this, 0, 0);
  return !builder.TooDeep();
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
