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

class JsonValue;
class Package;
struct JsonMember;
class JsonArray;
class JsonObject;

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

  using Array = JsonArray;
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
  ~JsonValue() { Release(); }

  // Reading. None of these changes the value.
  Type type() const { return static_cast<Type>(m_type); }
  // Bool as is, an integer when non-zero; false for every other kind.
  bool asBool() const;
  // Bool as 0 or 1, integer as is, float truncated toward zero (clamped to
  // the 64-bit range, NaN gives 0); 0 for every other kind.
  int64_t asInt64() const;
  // Integer converted, float as is; 0 for every other kind.
  float asFloat() const;
  // The text of a string, "" for every other kind. asString() and
  // stringView() are valid while the value is alive, unchanged and not
  // moved. A text holding zero bytes ends at the first one in asString();
  // the others have all of its bytes.
  const char* asString() const;
  std::string_view stringView() const;
  std::string stringValue() const { return std::string(stringView()); }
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
  // other kind. Views of this value, valid while it is unchanged.
  JsonArray elements() const;
  JsonObject members() const;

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
  // object first). Valid while the member exists: adding other members
  // moves none.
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
  friend class Json;

  // Where the payload lives (see json.cpp).
  enum Storage : uint8_t {
    Storage_Heap = 0,  // owned on the heap, or no payload at all
    Storage_Inline,    // a short string's bytes in the value itself
    Storage_Document,  // in a parse's memory, holding one reference to it
    Storage_Borrowed,  // in a parse's memory that an enclosing value holds
  };
  struct ArrayHeader;
  struct ObjectTable;
  static constexpr uint32_t kInlineBytes = 7;  // and the zero byte after them

  // Ends the current payload and starts an empty one of the kind.
  void Reset(Type type);
  // Ends the payload, leaving the bytes of the value as they were.
  void Release() noexcept {
    if (m_type >= Type_String && m_storage != Storage_Inline) ReleasePayload();
  }
  void ReleasePayload() noexcept;
  void ReleaseChildren() noexcept;
  // Takes over the payload of `other`, which becomes null; this value holds
  // no payload yet.
  void TakePayload(JsonValue& other) noexcept;
  void CopyPayload(const JsonValue& other);
  void SetText(std::string_view text);
  // A borrowed or document array or object turned into one of its own on
  // the heap, so that it can grow.
  void OwnArray(uint32_t capacity);
  void OwnObject();
  // Marks the parse's memory this container lives in as having parts that
  // its release has to visit.
  void MarkChanged() const;

  // 16 bytes: documents hold many values. Only the payload of the current
  // kind exists; strings, arrays and objects point to theirs.
  union {
    bool m_bool;
    int64_t m_int;
    float m_float;
    const char* m_chars;    // zero-terminated
    JsonValue* m_elements;  // m_size of them
    JsonMember* m_members;  // m_size of them, sorted by key, unless owned
    ObjectTable* m_table;   // an object of Storage_Heap
    char m_inline[kInlineBytes + 1];
  };
  uint32_t m_size = 0;  // bytes of a string, elements, members
  uint8_t m_type = Type_Null;
  uint8_t m_storage = Storage_Heap;
};

// An object's member. The key's bytes live as long as the member.
struct JsonMember {
  std::string_view first;
  JsonValue second;
};

// The elements of an array.
class JsonArray {
 public:
  JsonArray() = default;
  JsonArray(const JsonValue* data, size_t size) : m_data(data), m_size(size) {}
  const JsonValue* begin() const { return m_data; }
  const JsonValue* end() const { return m_data + m_size; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const JsonValue& operator[](size_t index) const { return m_data[index]; }

 private:
  const JsonValue* m_data = nullptr;
  size_t m_size = 0;
};

// The members of an object in byte order of their keys; a key appears once.
class JsonObject {
 public:
  using Member = JsonMember;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    using pointer = const Member*;
    using reference = const Member&;

    const_iterator() = default;
    const_iterator(const Member* direct, const Member* const* index)
        : m_direct(direct), m_index(index) {}
    const Member& operator*() const { return m_index != nullptr ? **m_index : *m_direct; }
    const Member* operator->() const { return &**this; }
    const_iterator& operator++() {
      if (m_index != nullptr) {
        ++m_index;
      } else {
        ++m_direct;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const = default;

   private:
    const Member* m_direct = nullptr;
    const Member* const* m_index = nullptr;
  };

  JsonObject() = default;
  // Members in one sorted run, or reached through a sorted index.
  JsonObject(const Member* members, const Member* const* index, size_t size)
      : m_members(members), m_index(index), m_size(size) {}

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const_iterator begin() const { return const_iterator(m_members, m_index); }
  const_iterator end() const {
    return m_index != nullptr ? const_iterator(nullptr, m_index + m_size)
                              : const_iterator(m_members + m_size, nullptr);
  }
  // The member's value, or null when there is no such key.
  const JsonValue* find(std::string_view key) const;

 private:
  const Member* m_members = nullptr;
  const Member* const* m_index = nullptr;
  size_t m_size = 0;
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
