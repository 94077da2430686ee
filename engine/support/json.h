// JSON values and JSON text.
//
// `JsonValue` is the document model of web API requests and replies, analytics
// events and the hero configuration files. Reading never fails: a value of the
// wrong kind reads as a default, and a missing object member reads as null.
//
// Text written here has no indentation: a line break follows every "[", "{"
// and element, members come in byte order of their keys, floats are written in
// fixed notation with six decimals, and strings and keys use the standard
// escapes. Reading takes standard JSON text: a word outside quotes is true,
// false, null or a JSON number, and anything else fails the parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonArena;
class JsonValue;
class Package;

// The members of a JSON object in byte order of their keys; a key appears
// once. A member never moves, so a reference to it stays valid while it
// exists. Members live in blocks that the object allocates a whole batch at
// a time, ordered by an index. The blocks of parsed objects come from the
// parse's arena (see json.cpp), so a parse makes few allocations.
class JsonObject {
 public:
  using Member = std::pair<const std::string, JsonValue>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    using pointer = const Member*;
    using reference = const Member&;

    const_iterator() = default;
    explicit const_iterator(Member* const* at) : m_at(at) {}
    const Member& operator*() const { return **m_at; }
    const Member* operator->() const { return *m_at; }
    const_iterator& operator++() {
      ++m_at;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++m_at;
      return before;
    }
    bool operator==(const const_iterator& other) const = default;

   private:
    Member* const* m_at = nullptr;
  };

  JsonObject() = default;
  JsonObject(const JsonObject& other);
  JsonObject(JsonObject&& other) noexcept;
  JsonObject& operator=(const JsonObject&) = delete;
  JsonObject& operator=(JsonObject&&) = delete;
  ~JsonObject();

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const_iterator begin() const { return const_iterator(m_index); }
  const_iterator end() const { return const_iterator(m_index + m_size); }
  // The member's value, or null when there is no such key.
  const JsonValue* find(std::string_view key) const;
  // The member's value, added as null when missing.
  JsonValue& findOrAdd(std::string_view key);

 private:
  friend class JsonBuilder;
  struct Block;

  // Where the key is or would go in the index.
  uint32_t LowerBound(std::string_view key) const;
  // Room for `count` more members in the newest block and in the index.
  void Reserve(uint32_t count);
  // The same for an object without blocks, the block taken from the arena.
  void ReserveInArena(JsonArena& arena, uint32_t count);
  void GrowIndex(uint32_t needed);
  // Makes a member in the newest block, which must have room, without
  // indexing it.
  template <typename... Key>
  Member& MakeMember(Key&&... key);
  // Orders the index after members were appended in arrival order; of
  // repeated keys the last one stays and the others are emptied.
  void SortAppended();
  void Release();

  Member** m_index = nullptr;  // m_size entries, sorted by key
  Block* m_blocks = nullptr;   // newest first
  uint32_t m_size = 0;
  uint32_t m_indexCapacity = 0;
  bool m_indexInBlock = false;  // the index lives after the oldest block's members
};

class JsonValue {
 public:
  enum Type : uint32_t {
    Type_Null = 0,
    Type_Bool = 1,
    Type_Int = 2,
    Type_Float = 3,
    Type_String = 4,
    Type_Array = 5,
    Type_Object = 6,
  };

  using Array = std::vector<JsonValue>;
  using Object = JsonObject;

  JsonValue() : m_int(0) {}
  // An empty value of the kind: false, 0, 0.0, "", [] or {}; null for a
  // number that is no kind.
  explicit JsonValue(Type type);
  // Copies are deep: arrays element by element, objects member by member.
  JsonValue(const JsonValue& other);
  JsonValue& operator=(const JsonValue& other);
  // A moved-from value is null.
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // Reading. None of these changes the value.
  Type type() const { return m_type; }
  // Bool as is, an integer when non-zero; false for every other kind.
  bool asBool() const;
  // Bool as 0 or 1, integer as is, float truncated toward zero (clamped to
  // the 64-bit range, NaN gives 0); 0 for every other kind.
  int64_t asInt64() const;
  // Integer converted, float as is; 0 for every other kind.
  float asFloat() const;
  // The text of a string, "" for every other kind. Valid while the value is
  // alive and unchanged. A text holding zero bytes ends at the first one here;
  // stringValue() has all of its bytes.
  const char* asString() const;
  const std::string& stringValue() const;
  // Element count of an array, member count of an object, else 0.
  size_t size() const;
  // The member of that key, or a shared null value (also when this is not an
  // object). The shared value is only to be read.
  const JsonValue& get(std::string_view key) const;
  // The array element at the index, or the shared null value when this is
  // not an array or the index is past its end.
  const JsonValue& get(size_t index) const;
  // The integer of an integer value within [min, max]; false for every
  // other kind (a float or bool too) and for an integer out of the range,
  // leaving `out` as it was. Numbers from a server become an int or an index
  // through these.
  bool readInt64(int64_t& out, int64_t min = INT64_MIN, int64_t max = INT64_MAX) const;
  bool readInt(int& out, int min = INT32_MIN, int max = INT32_MAX) const;
  // The elements of an array or the members of an object; empty for every
  // other kind.
  const Array& elements() const;
  const Object& members() const;

  // Writing. A null value takes the kind that the operation implies; a value
  // of another kind changes only as each operation states.
  // Null becomes a bool; a bool takes b; an integer takes 0 or 1.
  void setBool(bool b);
  // Null becomes an integer; an integer takes i; a bool takes i != 0; a
  // float takes i converted.
  void setInt64(int64_t i);
  // Null becomes a float; a float takes f; an integer takes f truncated.
  void setFloat(float f);
  // Null becomes a string; a string takes the text; other kinds stay as they
  // are. A null pointer is the empty text.
  void setString(const char* text);
  void setString(std::string_view text);
  // append, member and element build containers: on a value of another kind
  // (or with an index out of range) they log an error and hand back a
  // scratch value whose writes go nowhere.
  // A new element of the kind appended to the array (null becomes an empty
  // array first). Valid until the next append to the same array.
  JsonValue& append(Type type);
  // The member of that key, added as null when missing (null becomes an empty
  // object first). Valid while the member exists.
  JsonValue& member(std::string_view key);
  // The array element at the index, which must be below size() (null becomes
  // an empty array first). Never grows the array.
  JsonValue& element(size_t index);

  // Appends the value's text. The depth is carried through the recursion and
  // changes nothing in the output.
  void write(std::string& out, int depth = 0) const;
  std::string toString() const;

 protected:
  friend class JsonBuilder;

  // Ends the current payload and starts an empty one of the kind.
  void Reset(Type type);
  // Takes over the payload of `other`, which becomes null; this value holds
  // no payload yet.
  void TakePayload(JsonValue& other) noexcept;
  void CopyPayload(const JsonValue& other);

  // Only the payload of the current kind exists, which keeps values small
  // (40 bytes): documents hold many of them.
  Type m_type = Type_Null;
  union {
    bool m_bool;
    int64_t m_int;
    float m_float;
    std::string m_string;
    Array m_array;
    Object m_object;
  };
};

// Nesting deeper than this many arrays and objects fails the parse.
constexpr int kJsonMaxDepth = 512;

// A JsonValue that parses text into itself.
class Json : public JsonValue {
 public:
  Json() = default;
  explicit Json(const JsonValue& value) : JsonValue(value) {}

  // Parses `length` bytes of text, or up to the zero byte when the length is
  // negative; scanning also stops at a zero byte. The value is not cleared
  // first: parse into a fresh null value. Returns false for text that does not
  // tokenize, for blank text, for unclosed arrays and objects and for nesting
  // deeper than kJsonMaxDepth; a structure that tokenizes but does not build
  // (an object key that is not a string, say) still returns true with what
  // was built up to that point. Logs nothing.
  bool parse(const char* text, ptrdiff_t length = -1);
  bool parse(std::string_view text) {
    return parse(text.data(), static_cast<ptrdiff_t>(text.size()));
  }

  // Reads the file from the package and parses it; false with no message when
  // the file is missing (or the package is null). Lives in
  // engine/filesystem/json_file.cpp: link pellux_filesystem to use it.
  bool parsePackageFile(Package* package, const char* name);

  // Reads the file from the user folder, else the install data folder, and
  // parses it. Logs an error when the file cannot be opened.
  bool parseFile(const char* path);
};
