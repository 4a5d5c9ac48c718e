#pragma once

// Exact JSON: a value whose numbers keep the digits of the document, a strict parser, a writer, and
// the codec conventions of records.
//
// Codecs. A type T is coded by two free functions found by argument-dependent lookup next to T:
//
//     json::Value toJson(const T&);
//     void fromJson(const json::Value&, T&);                // T default-constructible, or instead:
//     T fromJson(const json::Value&, json::Tag<T>);          // for types built only by validation
//
// Built in: bool, integers (a fraction or an out-of-range number is "dataCorrupted"), std::string,
// Decimal, json::Value, std::vector<T> and std::optional<T> (absent is written as nothing inside an
// object; a missing key or null reads as absent). Records use ObjectWriter and ObjectReader:
//
//     json::Value toJson(const Limit& x) {
//       return json::ObjectWriter().field("amount", x.amount).optionalField("note", x.note).take();
//     }
//     void fromJson(const json::Value& v, Limit& x) {
//       const json::ObjectReader r(v);
//       x.amount = r.required<Decimal>("amount");
//       x.note = r.optional<std::string>("note");
//     }
//
// Unknown keys are ignored. A decoding error names the key path where it happened
// ("products[2].limit"), whatever the depth of nested records.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Decimal.h"
#include "kit/Error.h"

namespace orv::kit::json {

enum class ErrorCode : std::uint8_t {
  corruptData,    // parse: not a JSON document in the strict standard grammar
  duplicateKey,   // parse: a key repeated within one object (compared after unescaping)
  tooDeep,        // parse: a value nested deeper than ParseOptions::maxDepth below the top-level value
  keyNotFound,    // decode: a required key is missing
  valueNotFound,  // decode: null where a value is required
  typeMismatch,   // decode: a value of another JSON type than the one required
  dataCorrupted,  // decode: the right JSON type but an invalid value (1.5 for an integer, 39 digits…)
  invalidValue,   // encode: a value that JSON cannot hold (NaN, invalid UTF-8, bad number text)
};

// The stable code words: "corruptData", "duplicateKey", …
std::string_view toString(ErrorCode code) noexcept;

class Error : public kit::Error {
 public:
  // `path` names where the error happened ("products[2].limit"; empty for the whole document);
  // `offset` is the byte offset in the parsed text, for parse errors that have one.
  Error(ErrorCode code, std::string path, std::string detail,
        std::optional<std::size_t> offset = std::nullopt);

  ErrorCode errorCode() const noexcept { return errorCode_; }
  const std::string& path() const noexcept { return path_; }
  const std::string& detail() const noexcept { return detail_; }
  std::optional<std::size_t> offset() const noexcept { return offset_; }

  // The same error seen from one level further out.
  Error inKey(std::string_view key) const;
  Error atIndex(std::size_t index) const;

 private:
  ErrorCode errorCode_;
  std::string path_;
  std::string detail_;
  std::optional<std::size_t> offset_;
};

enum class Type : std::uint8_t { null, boolean, number, string, array, object };
// "null", "bool", "number", "string", "array", "object".
std::string_view toString(Type type) noexcept;

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;  // insertion order, keys unique

struct ValueAccess;

class Value {
 public:
  Value() noexcept = default;  // null
  Value(std::nullptr_t) noexcept {}
  Value(bool value) noexcept : data_(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
      Value(T value)
      : data_(Number{integerText(value)}) {}
  Value(float) = delete;
  Value(double) = delete;
  // Written as the decimal's toString(); throws Error(invalidValue) for NaN.
  Value(const Decimal& value);
  Value(std::string value) noexcept : data_(std::move(value)) {}
  Value(std::string_view value) : data_(std::string(value)) {}
  Value(const char* value) : data_(std::string(value)) {}

  static Value array(Array elements = {}) {
    return Value(Data(std::in_place_type<Array>, std::move(elements)));
  }
  static Value object() { return Value(Data(std::in_place_type<Object>)); }
  // A number from its JSON text ("-12.50e3"); throws Error(invalidValue) unless the text follows
  // the JSON number grammar. Any number of digits is allowed.
  static Value number(std::string_view text);

  Type type() const noexcept { return static_cast<Type>(data_.index()); }
  bool isNull() const noexcept { return type() == Type::null; }
  bool isBool() const noexcept { return type() == Type::boolean; }
  bool isNumber() const noexcept { return type() == Type::number; }
  bool isString() const noexcept { return type() == Type::string; }
  bool isArray() const noexcept { return type() == Type::array; }
  bool isObject() const noexcept { return type() == Type::object; }

  // Typed access. A null value throws Error(valueNotFound), another type Error(typeMismatch);
  // a number that the requested type cannot hold exactly throws Error(dataCorrupted).
  bool asBool() const;
  const std::string& numberText() const;  // the number's digits exactly as given
  Decimal asDecimal() const;
  std::int64_t asInt64() const;
  std::uint64_t asUint64() const;
  const std::string& asString() const;
  const Array& asArray() const;
  Array& asArray();
  const Object& asObject() const;  // members in insertion order

  // Elements of an array or members of an object (typeMismatch for other values).
  std::size_t size() const;
  const Value& at(std::size_t index) const;     // dataCorrupted when out of range
  const Value& at(std::string_view key) const;  // keyNotFound when missing
  // The member of that key, or nullptr when there is none or this is not an object.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;

  // Building. `set` replaces the member of that key or appends a new one; `push` appends to an
  // array. Both throw typeMismatch on other values.
  Value& set(std::string key, Value value);
  bool erase(std::string_view key);
  Value& push(Value value);

  // Same JSON value: numbers compare numerically where both are decimals (else by text), objects
  // compare as sets of members (order aside), arrays element by element.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend struct ValueAccess;
  struct Number {
    std::string text;
  };
  using Data = std::variant<std::monostate, bool, Number, std::string, Array, Object>;

  explicit Value(Data data) noexcept : data_(std::move(data)) {}
  template <class T>
  static std::string integerText(T value) {
    if constexpr (std::is_signed_v<T>) {
      return std::to_string(static_cast<long long>(value));
    } else {
      return std::to_string(static_cast<unsigned long long>(value));
    }
  }
  [[noreturn]] void wrongType(Type wanted) const;

  Data data_;
};

struct ParseOptions {
  // Deepest nesting allowed: the top-level value has depth 0, its elements and members depth 1, …
  std::size_t maxDepth = 64;
};

// Reads exactly one JSON value in the standard grammar with only JSON white space around it (no byte
// order mark, no comments, no trailing commas, no NaN, valid UTF-8). Throws Error with corruptData
// (with offset), duplicateKey or tooDeep (with the path). Numbers keep their text; a number larger
// than a binary double can hold (above about 1.8e308) is refused as corruptData by the lexer.
Value parse(std::string_view text, const ParseOptions& options = {});

struct WriteOptions {
  bool indent = false;    // two spaces per level, "key": value
  bool sortKeys = false;  // object keys in order of their UTF-8 bytes
};

// Compact or indented text. "/" is not escaped, non-ASCII is written as UTF-8, control characters
// and '"' '\' are escaped. Throws Error(invalidValue) for a string that is not valid UTF-8.
std::string write(const Value& value, const WriteOptions& options = {});
void write(const Value& value, std::string& out, const WriteOptions& options = {});

// A document we read, change and write back keeps what a newer program stored beside our fields:
// every member of `stored` whose key `isOurs` does not claim is set on `written` (ours are never
// touched, so a field we dropped stays dropped). Nothing happens unless both are objects.
template <class IsOurs>
  requires std::predicate<IsOurs&, std::string_view>
void carryUnknownMembers(Value& written, const Value& stored, IsOurs&& isOurs) {
  if (!written.isObject() || !stored.isObject()) return;
  for (const auto& [key, value] : stored.asObject()) {
    if (!isOurs(std::string_view(key)) && written.find(key) == nullptr) written.set(key, value);
  }
}
// The same with our keys given as the members of `known` (a document with every field we write).
inline void carryUnknownMembers(Value& written, const Value& stored, const Value& known) {
  carryUnknownMembers(written, stored, [&known](std::string_view key) { return known.find(key) != nullptr; });
}

// ---- Codecs -------------------------------------------------------------------------------------

template <class T>
struct Tag {};

template <class T>
Value encode(const T& value);
template <class T>
T decode(const Value& value);

template <class T>
concept Integer =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
    !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

inline Value toJson(const Value& value) { return value; }
inline void fromJson(const Value& value, Value& out) { out = value; }

inline Value toJson(bool value) { return Value(value); }
inline void fromJson(const Value& value, bool& out) { out = value.asBool(); }

inline Value toJson(const std::string& value) { return Value(value); }
inline Value toJson(std::string_view value) { return Value(value); }
inline Value toJson(const char* value) { return Value(value); }
inline void fromJson(const Value& value, std::string& out) { out = value.asString(); }

inline Value toJson(const Decimal& value) { return Value(value); }
inline void fromJson(const Value& value, Decimal& out) { out = value.asDecimal(); }

[[noreturn]] void throwIntegerOutOfRange(const Value& value, std::string_view typeName);

template <Integer T>
Value toJson(T value) {
  return Value(value);
}

template <Integer T>
void fromJson(const Value& value, T& out) {
  if constexpr (std::is_signed_v<T>) {
    const std::int64_t v = value.asInt64();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      throwIntegerOutOfRange(value, "signed integer");
    }
    out = static_cast<T>(v);
  } else {
    const std::uint64_t v = value.asUint64();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      throwIntegerOutOfRange(value, "unsigned integer");
    out = static_cast<T>(v);
  }
}

template <class T>
Value toJson(const std::vector<T>& values) {
  Array elements;
  elements.reserve(values.size());
  for (const auto& v : values) elements.push_back(encode(v));
  return Value::array(std::move(elements));
}

template <class T>
void fromJson(const Value& value, std::vector<T>& out) {
  const Array& elements = value.asArray();
  out.clear();
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    try {
      out.push_back(decode<T>(elements[i]));
    } catch (const Error& e) {
      throw e.atIndex(i);
    }
  }
}

// Absent is null here; inside an object ObjectWriter leaves the key out.
template <class T>
Value toJson(const std::optional<T>& value) {
  return value ? encode(*value) : Value();
}

template <class T>
void fromJson(const Value& value, std::optional<T>& out) {
  if (value.isNull()) {
    out.reset();
  } else {
    out = decode<T>(value);
  }
}

template <class T>
Value encode(const T& value) {
  return toJson(value);
}

template <class T>
T decode(const Value& value) {
  if constexpr (requires {
                  { fromJson(value, Tag<T>{}) } -> std::same_as<T>;
                }) {
    return fromJson(value, Tag<T>{});
  } else {
    T out{};
    fromJson(value, out);
    return out;
  }
}

// Reads a whole document as T: parse, then decode.
template <class T>
T decodeText(std::string_view text, const ParseOptions& options = {}) {
  return decode<T>(parse(text, options));
}

// Writes a value of T as a document: encode, then write.
template <class T>
std::string encodeText(const T& value, const WriteOptions& options = {}) {
  return write(encode(value), options);
}

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// Builds the object of a record, key by key, in the order written.
class ObjectWriter {
 public:
  ObjectWriter() : value_(Value::object()) {}

  // An std::optional field is written only when present (as with optionalField).
  template <class T>
  ObjectWriter& field(std::string_view key, const T& value) {
    if constexpr (detail::IsOptional<T>::value) {
      if (value) value_.set(std::string(key), encode(*value));
    } else {
      value_.set(std::string(key), encode(value));
    }
    return *this;
  }

  template <class T>
  ObjectWriter& optionalField(std::string_view key, const std::optional<T>& value) {
    return field(key, value);
  }

  Value take() { return std::move(value_); }

 private:
  Value value_;
};

// Reads the members of a record's object. Errors of nested values come out with the key path.
class ObjectReader {
 public:
  // Throws valueNotFound for null and typeMismatch for a value that is not an object.
  explicit ObjectReader(const Value& value);

  // The member decoded as T; keyNotFound when missing (null gives the codec's valueNotFound).
  template <class T>
  T required(std::string_view key) const {
    const Value* member = object_.find(key);
    if (member == nullptr) throwKeyNotFound(key);
    return decodeMember<T>(key, *member);
  }

  // The member decoded as T, or nullopt when the key is missing or null.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Value* member = object_.find(key);
    if (member == nullptr || member->isNull()) return std::nullopt;
    return decodeMember<T>(key, *member);
  }

  bool has(std::string_view key) const noexcept { return object_.find(key) != nullptr; }
  const Value* find(std::string_view key) const noexcept { return object_.find(key); }
  const Value& value() const noexcept { return object_; }

 private:
  template <class T>
  T decodeMember(std::string_view key, const Value& member) const {
    try {
      return decode<T>(member);
    } catch (const Error& e) {
      throw e.inKey(key);
    }
  }
  [[noreturn]] static void throwKeyNotFound(std::string_view key);

  const Value& object_;
};

}  // namespace orv::kit::json
