#include "kit/Json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>

#include <nlohmann/json.hpp>

namespace orv::kit::json {

// ---- Errors -------------------------------------------------------------------------------------

std::string_view toString(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::corruptData:
      return "corruptData";
    case ErrorCode::duplicateKey:
      return "duplicateKey";
    case ErrorCode::tooDeep:
      return "tooDeep";
    case ErrorCode::keyNotFound:
      return "keyNotFound";
    case ErrorCode::valueNotFound:
      return "valueNotFound";
    case ErrorCode::typeMismatch:
      return "typeMismatch";
    case ErrorCode::dataCorrupted:
      return "dataCorrupted";
    case ErrorCode::invalidValue:
      return "invalidValue";
  }
  return "corruptData";
}

std::string_view toString(Type type) noexcept {
  switch (type) {
    case Type::null:
      return "null";
    case Type::boolean:
      return "bool";
    case Type::number:
      return "number";
    case Type::string:
      return "string";
    case Type::array:
      return "array";
    case Type::object:
      return "object";
  }
  return "null";
}

namespace {
std::string describe(const std::string& path, const std::string& detail) {
  return path.empty() ? detail : path + ": " + detail;
}

void appendKey(std::string& path, std::string_view key) {
  if (!path.empty()) path += '.';
  path += key;
}

void appendIndex(std::string& path, std::size_t index) {
  path += '[';
  path += std::to_string(index);
  path += ']';
}

// `outer` followed by `inner`, which may start with an index ("[2].limit") or a key ("limit").
std::string joinPath(std::string outer, const std::string& inner) {
  if (inner.empty()) return outer;
  if (inner.front() != '[') outer += '.';
  return outer + inner;
}
}  // namespace

Error::Error(ErrorCode code, std::string path, std::string detail, std::optional<std::size_t> offset)
    : kit::Error(std::string(toString(code)), describe(path, detail)),
      errorCode_(code),
      path_(std::move(path)),
      detail_(std::move(detail)),
      offset_(offset) {}

Error Error::inKey(std::string_view key) const {
  return Error(errorCode_, joinPath(std::string(key), path_), detail_, offset_);
}

Error Error::atIndex(std::size_t index) const {
  std::string outer;
  appendIndex(outer, index);
  return Error(errorCode_, joinPath(std::move(outer), path_), detail_, offset_);
}

void throwIntegerOutOfRange(const Value& value, std::string_view typeName) {
  throw Error(ErrorCode::dataCorrupted, "",
              "number " + value.numberText() + " does not fit a " + std::string(typeName));
}

namespace {
[[noreturn]] void keyNotFound(std::string_view key) {
  throw Error(ErrorCode::keyNotFound, std::string(key), "no value for key \"" + std::string(key) + "\"");
}
}  // namespace

void ObjectReader::throwKeyNotFound(std::string_view key) { keyNotFound(key); }

ObjectReader::ObjectReader(const Value& value) : object_(value) { (void)value.asObject(); }

// ---- Values -------------------------------------------------------------------------------------

struct ValueAccess {
  static Value number(std::string text) {
    return Value(Value::Data(std::in_place_type<Value::Number>, Value::Number{std::move(text)}));
  }
  static Object& object(Value& v) { return *std::get_if<Object>(&v.data_); }
  static Array& array(Value& v) { return *std::get_if<Array>(&v.data_); }
};

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i == n) return false;
  if (text[i] == '0') {
    ++i;
  } else if (isDigit(text[i])) {
    while (i < n && isDigit(text[i])) ++i;
  } else {
    return false;
  }
  if (i < n && text[i] == '.') {
    const std::size_t start = ++i;
    while (i < n && isDigit(text[i])) ++i;
    if (i == start) return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < n && isDigit(text[i])) ++i;
    if (i == start) return false;
  }
  return i == n;
}
}  // namespace

Value::Value(const Decimal& value) {
  if (value.isNaN()) throw Error(ErrorCode::invalidValue, "", "NaN has no JSON form");
  data_.emplace<Number>(Number{value.toString()});
}

Value Value::number(std::string_view text) {
  if (!isJsonNumber(text)) {
    throw Error(ErrorCode::invalidValue, "", "\"" + std::string(text) + "\" is not a JSON number");
  }
  return ValueAccess::number(std::string(text));
}

void Value::wrongType(Type wanted) const {
  std::string detail = "expected ";
  detail += toString(wanted);
  detail += ", found ";
  detail += toString(type());
  throw Error(isNull() ? ErrorCode::valueNotFound : ErrorCode::typeMismatch, "", std::move(detail));
}

bool Value::asBool() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  wrongType(Type::boolean);
}

const std::string& Value::numberText() const {
  if (const Number* n = std::get_if<Number>(&data_)) return n->text;
  wrongType(Type::number);
}

Decimal Value::asDecimal() const {
  const std::string& text = numberText();
  DecimalErrorCode why{};
  if (auto d = Decimal::parse(text, &why)) return *d;
  throw Error(ErrorCode::dataCorrupted, "",
              "number " + text + " is not an exact decimal (" + std::string(kit::toString(why)) + ")");
}

namespace {
// Plain integer text that from_chars reads exactly ("-12", "0"), else nullopt.
template <class T>
std::optional<T> plainInteger(const std::string& text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

[[noreturn]] void notAnInteger(const std::string& text, std::string_view range) {
  throw Error(ErrorCode::dataCorrupted, "", "number " + text + " is not an integer in " + std::string(range));
}
}  // namespace

std::int64_t Value::asInt64() const {
  const std::string& text = numberText();
  if (auto v = plainInteger<std::int64_t>(text)) return *v;
  if (auto d = Decimal::parse(text)) {
    if (auto v = d->toInt64()) return *v;
  }
  notAnInteger(text, "the range of int64");
}

std::uint64_t Value::asUint64() const {
  const std::string& text = numberText();
  if (auto v = plainInteger<std::uint64_t>(text)) return *v;
  if (auto d = Decimal::parse(text)) {
    if (auto v = d->toUint64()) return *v;
  }
  notAnInteger(text, "the range of uint64");
}

const std::string& Value::asString() const {
  if (const std::string* s = std::get_if<std::string>(&data_)) return *s;
  wrongType(Type::string);
}

const Array& Value::asArray() const {
  if (const Array* a = std::get_if<Array>(&data_)) return *a;
  wrongType(Type::array);
}

Array& Value::asArray() {
  if (Array* a = std::get_if<Array>(&data_)) return *a;
  wrongType(Type::array);
}

const Object& Value::asObject() const {
  if (const Object* o = std::get_if<Object>(&data_)) return *o;
  wrongType(Type::object);
}

std::size_t Value::size() const {
  if (const Array* a = std::get_if<Array>(&data_)) return a->size();
  return asObject().size();
}

const Value& Value::at(std::size_t index) const {
  const Array& elements = asArray();
  if (index >= elements.size()) {
    std::string path;
    appendIndex(path, index);
    throw Error(ErrorCode::dataCorrupted, std::move(path),
                "index beyond the " + std::to_string(elements.size()) + " elements of the array");
  }
  return elements[index];
}

const Value& Value::at(std::string_view key) const {
  const Object& members = asObject();
  for (const auto& member : members) {
    if (member.first == key) return member.second;
  }
  keyNotFound(key);
}

const Value* Value::find(std::string_view key) const noexcept {
  const Object* members = std::get_if<Object>(&data_);
  if (members == nullptr) return nullptr;
  for (const auto& member : *members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

Value& Value::set(std::string key, Value value) {
  Object* members = std::get_if<Object>(&data_);
  if (members == nullptr) wrongType(Type::object);
  for (auto& member : *members) {
    if (member.first == key) return member.second = std::move(value);
  }
  return members->emplace_back(std::move(key), std::move(value)).second;
}

bool Value::erase(std::string_view key) {
  Object* members = std::get_if<Object>(&data_);
  if (members == nullptr) wrongType(Type::object);
  const auto it =
      std::find_if(members->begin(), members->end(), [&](const Member& m) { return m.first == key; });
  if (it == members->end()) return false;
  members->erase(it);
  return true;
}

Value& Value::push(Value value) {
  Array* elements = std::get_if<Array>(&data_);
  if (elements == nullptr) wrongType(Type::array);
  return elements->emplace_back(std::move(value));
}

bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::null:
      return true;
    case Type::boolean:
      return a.asBool() == b.asBool();
    case Type::number: {
      if (a.numberText() == b.numberText()) return true;
      const auto x = Decimal::parse(a.numberText());
      const auto y = Decimal::parse(b.numberText());
      return x && y && *x == *y;
    }
    case Type::string:
      return a.asString() == b.asString();
    case Type::array:
      return a.asArray() == b.asArray();
    case Type::object: {
      if (a.size() != b.size()) return false;
      return std::all_of(a.asObject().begin(), a.asObject().end(), [&](const Member& m) {
        const Value* other = b.find(m.first);
        return other != nullptr && *other == m.second;
      });
    }
  }
  return false;
}

// ---- Parsing ------------------------------------------------------------------------------------

namespace {

// Builds a Value from nlohmann's SAX events. Integers arrive as values and are written back to
// their text (a non-negative integer arrives through number_unsigned, so number_integer(0) can only
// be "-0"); every other number arrives with its text.
class Handler {
 public:
  explicit Handler(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  bool null() { return scalar(Value()); }
  bool boolean(bool value) { return scalar(Value(value)); }
  bool number_integer(std::int64_t value) {
    if (value == 0) return scalar(ValueAccess::number("-0"));
    return integer(value);
  }
  bool number_unsigned(std::uint64_t value) { return integer(value); }
  bool number_float(double, const std::string& text) { return scalar(ValueAccess::number(text)); }
  // Copies rather than moves, so that the lexer keeps its buffer.
  bool string(std::string& value) { return scalar(Value(value)); }
  bool binary(nlohmann::json::binary_t&) { return false; }  // never produced by JSON text
  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key);
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& ex);

  Value take() { return std::move(root_); }
  const std::optional<Error>& error() const { return error_; }

 private:
  static constexpr std::size_t kIndexFrom = 16;  // objects with more members get a hash index

  struct Frame {
    Array* array = nullptr;            // set for an array
    Object* object = nullptr;          // set for an object
    std::vector<std::uint32_t> slots;  // open addressing on member positions + 1; 0 = empty
  };

  template <class T>
  bool integer(T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return scalar(ValueAccess::number(std::string(buffer, result.ptr)));
  }

  Value* place(Value&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& top = frames_.back();
    if (top.array != nullptr) return &top.array->emplace_back(std::move(value));
    Value& slot = top.object->back().second;
    slot = std::move(value);
    return &slot;
  }

  bool scalar(Value&& value) {
    if (frames_.size() > maxDepth_) return tooDeep();
    place(std::move(value));
    return true;
  }

  bool open(Value&& container) {
    if (frames_.size() > maxDepth_) return tooDeep();
    Value* placed = place(std::move(container));
    Frame frame;
    if (placed->isArray()) {
      frame.array = &ValueAccess::array(*placed);
    } else {
      frame.object = &ValueAccess::object(*placed);
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  bool isDuplicate(Frame& frame, const std::string& key);

  // Path through the first `count` frames, each naming its newest element or member.
  std::string pathThrough(std::size_t count) const {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
      const Frame& frame = frames_[i];
      if (frame.array != nullptr) {
        appendIndex(path, frame.array->size() - 1);
      } else {
        appendKey(path, frame.object->back().first);
      }
    }
    return path;
  }

  bool tooDeep() {
    std::string path = pathThrough(frames_.size() - 1);
    const Frame& top = frames_.back();
    if (top.array != nullptr) {
      appendIndex(path, top.array->size());
    } else {
      appendKey(path, top.object->back().first);
    }
    error_.emplace(ErrorCode::tooDeep, std::move(path),
                   "nested more than " + std::to_string(maxDepth_) + " levels below the top-level value");
    return false;
  }

  std::size_t maxDepth_;
  Value root_;
  std::vector<Frame> frames_;
  std::optional<Error> error_;
};

bool Handler::key(std::string& key) {
  Frame& top = frames_.back();
  if (isDuplicate(top, key)) {
    std::string path = pathThrough(frames_.size() - 1);
    appendKey(path, key);
    error_.emplace(ErrorCode::duplicateKey, std::move(path), "duplicate key \"" + key + "\"");
    return false;
  }
  top.object->emplace_back(key, Value());
  return true;
}

// Linear for small objects; from kIndexFrom members on, a hash table of member positions (positions
// stay valid while the member vector grows, unlike pointers into it).
bool Handler::isDuplicate(Frame& frame, const std::string& key) {
  const Object& members = *frame.object;
  if (members.size() < kIndexFrom) {
    return std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.first == key; });
  }
  const std::hash<std::string_view> hasher;
  const auto insert = [&](std::vector<std::uint32_t>& slots, std::uint32_t position) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = hasher(members[position].first) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = position + 1;
  };
  if ((members.size() + 1) * 2 > frame.slots.size()) {  // grow, keeping the load at most one half
    std::vector<std::uint32_t> slots(std::bit_ceil((members.size() + 1) * 4), 0);
    for (std::uint32_t p = 0; p < members.size(); ++p) insert(slots, p);
    frame.slots = std::move(slots);
  }
  const std::size_t mask = frame.slots.size() - 1;
  std::size_t i = hasher(key) & mask;
  for (; frame.slots[i] != 0; i = (i + 1) & mask) {
    if (members[frame.slots[i] - 1].first == key) return true;
  }
  frame.slots[i] = static_cast<std::uint32_t>(members.size() + 1);  // the member about to be added
  return false;
}

bool Handler::parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& ex) {
  std::string detail = ex.what();
  if (const auto end = detail.find("] ");
      detail.starts_with("[json.exception.") && end != std::string::npos) {
    detail.erase(0, end + 2);
  }
  error_.emplace(ErrorCode::corruptData, "", std::move(detail), position > 0 ? position - 1 : 0);
  return false;
}

}  // namespace

Value parse(std::string_view text, const ParseOptions& options) {
  // nlohmann's lexer skips a byte order mark and reads a NUL byte as the end of the input; the
  // strict grammar allows neither.
  if (text.starts_with("\xEF\xBB\xBF"))
    throw Error(ErrorCode::corruptData, "", "byte order mark before the value", 0);
  if (!text.empty()) {
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
      throw Error(ErrorCode::corruptData, "", "NUL byte in the text",
                  static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    }
  }
  Handler handler(options.maxDepth);
  const bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &handler,
                                            nlohmann::json::input_format_t::json, true, false);
  if (!ok) {
    if (handler.error()) throw *handler.error();
    throw Error(ErrorCode::corruptData, "", "not a JSON document");
  }
  return handler.take();
}

// ---- Writing ------------------------------------------------------------------------------------

namespace {

// Length of the UTF-8 sequence at p (RFC 3629: no overlong forms, no surrogates), 0 if invalid.
int utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned c = p[0];
  const auto cont = [&](int i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// 0: copied as is; 1: escaped; 2: start of a multi-byte sequence.
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
  return table;
}();

class Writer {
 public:
  Writer(std::string& out, const WriteOptions& options) : out_(out), options_(options) {}

  void value(const Value& v, int level) {
    switch (v.type()) {
      case Type::null:
        out_ += "null";
        break;
      case Type::boolean:
        out_ += v.asBool() ? "true" : "false";
        break;
      case Type::number:
        out_ += v.numberText();
        break;
      case Type::string:
        string(v.asString());
        break;
      case Type::array:
        array(v.asArray(), level);
        break;
      case Type::object:
        object(v.asObject(), level);
        break;
    }
  }

 private:
  void array(const Array& elements, int level) {
    if (elements.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out_ += ',';
      newline(level + 1);
      try {
        value(elements[i], level + 1);
      } catch (const Error& e) {
        throw e.atIndex(i);
      }
    }
    newline(level);
    out_ += ']';
  }

  void object(const Object& members, int level) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    const auto member = [&](const Member& m, bool first) {
      if (!first) out_ += ',';
      newline(level + 1);
      try {
        string(m.first);
        out_ += options_.indent ? ": " : ":";
        value(m.second, level + 1);
      } catch (const Error& e) {
        throw e.inKey(m.first);
      }
    };
    if (options_.sortKeys) {
      std::vector<const Member*> sorted;
      sorted.reserve(members.size());
      for (const auto& m : members) sorted.push_back(&m);
      std::sort(sorted.begin(), sorted.end(),
                [](const Member* a, const Member* b) { return a->first < b->first; });
      for (std::size_t i = 0; i < sorted.size(); ++i) member(*sorted[i], i == 0);
    } else {
      for (std::size_t i = 0; i < members.size(); ++i) member(members[i], i == 0);
    }
    newline(level);
    out_ += '}';
  }

  void newline(int level) {
    if (!options_.indent) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level) * 2, ' ');
  }

  void string(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    const auto* run = p;
    while (p < end) {
      const std::uint8_t kind = kByteClass[*p];
      if (kind == 0) {
        ++p;
        continue;
      }
      if (kind == 2) {
        const int n = utf8Length(p, end);
        if (n == 0) throw Error(ErrorCode::invalidValue, "", "string is not valid UTF-8");
        p += n;
        continue;
      }
      out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      switch (*p) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_ += "\\u00";
          out_ += kHex[*p >> 4];
          out_ += kHex[*p & 0xF];
      }
      run = ++p;
    }
    out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out_ += '"';
  }

  std::string& out_;
  const WriteOptions& options_;
};

}  // namespace

void write(const Value& value, std::string& out, const WriteOptions& options) {
  Writer(out, options).value(value, 0);
}

std::string write(const Value& value, const WriteOptions& options) {
  std::string out;
  write(value, out, options);
  return out;
}

}  // namespace orv::kit::json
