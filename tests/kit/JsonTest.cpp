#include "kit/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::kit {
namespace {

using json::ErrorCode;

// The error code of parsing `text`, or nullopt when it parses.
std::optional<ErrorCode> parseError(std::string_view text, json::ParseOptions options = {}) {
  try {
    json::parse(text, options);
    return std::nullopt;
  } catch (const json::Error& e) {
    return e.errorCode();
  }
}

json::Error errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const json::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no json::Error thrown";
  return json::Error(ErrorCode::corruptData, "", "none");
}

std::string nested(char open, int levels, std::string_view inner) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open == '[' ? "[" : "{\"k\":";
  text += inner;
  for (int i = 0; i < levels; ++i) text += open == '[' ? "]" : "}";
  return text;
}

TEST(JsonTest, RefusesMalformedDocuments) {
  const std::pair<std::string, ErrorCode> cases[] = {
      {"", ErrorCode::corruptData},
      {" \n\t", ErrorCode::corruptData},
      {"{", ErrorCode::corruptData},
      {"[1,]", ErrorCode::corruptData},
      {"{\"a\":1,}", ErrorCode::corruptData},
      {"[,1]", ErrorCode::corruptData},
      {"[1 2]", ErrorCode::corruptData},
      {"{\"a\" 1}", ErrorCode::corruptData},
      {"{\"a\":}", ErrorCode::corruptData},
      {"{a:1}", ErrorCode::corruptData},
      {"{1:1}", ErrorCode::corruptData},
      {"[]]", ErrorCode::corruptData},
      {"{}{}", ErrorCode::corruptData},
      {"[1]x", ErrorCode::corruptData},
      {"01", ErrorCode::corruptData},
      {"-01", ErrorCode::corruptData},
      {"1.", ErrorCode::corruptData},
      {".5", ErrorCode::corruptData},
      {"-", ErrorCode::corruptData},
      {"+1", ErrorCode::corruptData},
      {"1e", ErrorCode::corruptData},
      {"1e+", ErrorCode::corruptData},
      {"0x10", ErrorCode::corruptData},
      {"NaN", ErrorCode::corruptData},
      {"Infinity", ErrorCode::corruptData},
      {"-Infinity", ErrorCode::corruptData},
      {"tru", ErrorCode::corruptData},
      {"True", ErrorCode::corruptData},
      {"nul", ErrorCode::corruptData},
      {"'a'", ErrorCode::corruptData},
      {"/*c*/1", ErrorCode::corruptData},
      {"1 // c", ErrorCode::corruptData},
      {"\"abc", ErrorCode::corruptData},
      {"\"\\x\"", ErrorCode::corruptData},
      {"\"\\u12\"", ErrorCode::corruptData},
      {"\"\\uD800\"", ErrorCode::corruptData},         // lone high surrogate
      {"\"\\uDC00\"", ErrorCode::corruptData},         // lone low surrogate
      {"\"\\uD800\\u0041\"", ErrorCode::corruptData},  // high surrogate without its low half
      {"\"a\tb\"", ErrorCode::corruptData},            // raw control character
      {"\"\x01\"", ErrorCode::corruptData},
      {"\"\xC3\x28\"", ErrorCode::corruptData},          // bad continuation byte
      {"\"\xC0\xAF\"", ErrorCode::corruptData},          // overlong "/"
      {"\"\xED\xA0\x80\"", ErrorCode::corruptData},      // UTF-8 encoded surrogate
      {"\"\xF4\x90\x80\x80\"", ErrorCode::corruptData},  // above U+10FFFF
      {"\"\xFF\"", ErrorCode::corruptData},
      {"\xEF\xBB\xBF{}", ErrorCode::corruptData},  // byte order mark
      {std::string("1\0", 2), ErrorCode::corruptData},
      {std::string("[1]\0", 4), ErrorCode::corruptData},
      {std::string("\"a\0\"", 4), ErrorCode::corruptData},
      {"\f1", ErrorCode::corruptData},  // not JSON white space
      {"\v1", ErrorCode::corruptData},
      {"\xC2\xA0"
       "1",
       ErrorCode::corruptData},           // no-break space
      {"1e400", ErrorCode::corruptData},  // beyond the lexer's binary double
      {"{\"a\":1,\"a\":2}", ErrorCode::duplicateKey},
      {"{\"a\":1,\"\\u0061\":2}", ErrorCode::duplicateKey},
      {"{\"x\":[{\"b\":1,\"c\":{},\"b\":2}]}", ErrorCode::duplicateKey},
  };
  for (const auto& [text, code] : cases) {
    EXPECT_EQ(parseError(text), code) << text;
  }
  // Allowed: JSON white space around the value, the same key in different objects, escaped NUL.
  EXPECT_EQ(parseError(" \t\r\n[1] \t\r\n"), std::nullopt);
  EXPECT_EQ(parseError("[{\"a\":1},{\"a\":2,\"b\":{\"a\":3}}]"), std::nullopt);
  EXPECT_EQ(json::parse("\"a\\u0000b\"").asString(), std::string("a\0b", 3));
}

TEST(JsonTest, ParseErrorsTellWhereTheyHappened) {
  const auto syntax = errorOf([] { json::parse("[1,]"); });
  EXPECT_EQ(syntax.code(), "corruptData");
  EXPECT_EQ(syntax.offset(), 3u);

  const auto duplicate = errorOf([] { json::parse("{\"x\":[{\"b\":1,\"c\":{},\"b\":2}]}"); });
  EXPECT_EQ(duplicate.code(), "duplicateKey");
  EXPECT_EQ(duplicate.path(), "x[0].b");
  EXPECT_NE(duplicate.detail().find("\"b\""), std::string::npos);

  // Objects past the size where the duplicate check switches to a hash index.
  std::string big = "{";
  for (int i = 0; i < 200; ++i) big += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_EQ(json::parse(big + "\"last\":0}").size(), 201u);
  const auto late = errorOf([&] { json::parse(big + "\"key137\":0}"); });
  EXPECT_EQ(late.errorCode(), ErrorCode::duplicateKey);
  EXPECT_EQ(late.path(), "key137");
}

TEST(JsonTest, LimitsNestingTo64LevelsBelowTheTopLevelValue) {
  // 65 brackets: the innermost array has depth 64.
  EXPECT_EQ(parseError(nested('[', 65, "")), std::nullopt);
  EXPECT_EQ(parseError(nested('[', 66, "")), ErrorCode::tooDeep);
  EXPECT_EQ(parseError(nested('[', 64, "1")), std::nullopt);  // the number has depth 64
  EXPECT_EQ(parseError(nested('[', 65, "1")), ErrorCode::tooDeep);
  EXPECT_EQ(parseError(nested('{', 64, "{}")), std::nullopt);
  EXPECT_EQ(parseError(nested('{', 65, "{}")), ErrorCode::tooDeep);
  EXPECT_EQ(parseError(nested('{', 64, "null")), std::nullopt);
  EXPECT_EQ(parseError(nested('{', 65, "null")), ErrorCode::tooDeep);

  EXPECT_EQ(parseError("[]", {.maxDepth = 0}), std::nullopt);
  EXPECT_EQ(parseError("[1]", {.maxDepth = 0}), ErrorCode::tooDeep);
  const auto deep = errorOf([] { json::parse("[0,{\"a\":[1,[2]]}]", {.maxDepth = 3}); });
  EXPECT_EQ(deep.errorCode(), ErrorCode::tooDeep);
  EXPECT_EQ(deep.path(), "[1].a[1][0]");
}

TEST(JsonTest, NumbersKeepTheirExactText) {
  const std::vector<std::string> numbers = {"1.50",
                                            "1E2",
                                            "1e+2",
                                            "-0",
                                            "0",
                                            "-0.0",
                                            "0.1",
                                            "12.5e-3",
                                            "-9223372036854775808",
                                            "9223372036854775807",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "123456789012345678901234567890123456789",
                                            "1e-400",
                                            "-1.25E-10"};
  std::string document = "[";
  for (const auto& n : numbers) document += (document.size() > 1 ? "," : "") + n;
  document += "]";
  const auto value = json::parse(document);
  ASSERT_EQ(value.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(value.at(i).numberText(), numbers[i]);
  EXPECT_EQ(json::write(value), document);

  EXPECT_EQ(json::Value::number("-12.50e3").numberText(), "-12.50e3");
  for (const char* bad : {"", "+1", "01", "1.", ".5", "1e", "NaN", " 1"}) {
    EXPECT_EQ(errorOf([&] { json::Value::number(bad); }).errorCode(), ErrorCode::invalidValue) << bad;
  }
}

TEST(JsonTest, DecimalsTravelThroughJsonExactly) {
  const auto tenth = *Decimal::parse("0.1");
  const std::string text = json::write(json::toJson(tenth));
  EXPECT_EQ(text, "0.1");
  EXPECT_EQ(json::parse(text).asDecimal(), tenth);
  EXPECT_EQ(json::parse(text).asDecimal().toString(), "0.1");

  const std::string digits38 = "-1234567890123456789.0123456789012345678";
  const auto wide = *Decimal::parse(digits38);
  EXPECT_EQ(json::write(json::Value(wide)), digits38);
  EXPECT_EQ(json::parse(digits38).asDecimal().toString(), digits38);
  EXPECT_EQ(json::decodeText<Decimal>("1.50").toString(), "1.50");
}

TEST(JsonTest, NumbersThatNoDecimalHoldsStayJsonNumbers) {
  const auto value = json::parse("{\"n\":123456789012345678901234567890123456789,\"tiny\":1e-200}");
  const json::Value& n = value.at("n");
  EXPECT_TRUE(n.isNumber());
  EXPECT_EQ(n.numberText(), "123456789012345678901234567890123456789");
  EXPECT_EQ(errorOf([&] { n.asDecimal(); }).errorCode(), ErrorCode::dataCorrupted);
  EXPECT_EQ(errorOf([&] { value.at("tiny").asDecimal(); }).errorCode(), ErrorCode::dataCorrupted);
  EXPECT_EQ(errorOf([&] { (void)json::Value(Decimal::nan()); }).errorCode(), ErrorCode::invalidValue);
}

TEST(JsonTest, TypedAccessReportsNullWrongTypeAndInvalidValue) {
  const auto value = json::parse(R"({"s":"x","n":1.5,"z":null,"i":300,"neg":-1,"f":1.0,"e":1e2,"big":1e30})");
  EXPECT_EQ(errorOf([&] { value.at("n").asString(); }).errorCode(), ErrorCode::typeMismatch);
  EXPECT_EQ(errorOf([&] { value.at("s").asDecimal(); }).errorCode(), ErrorCode::typeMismatch);
  EXPECT_EQ(errorOf([&] { value.at("z").asDecimal(); }).errorCode(), ErrorCode::valueNotFound);
  EXPECT_EQ(errorOf([&] { value.at("z").asBool(); }).errorCode(), ErrorCode::valueNotFound);
  EXPECT_EQ(errorOf([&] { value.at("missing"); }).errorCode(), ErrorCode::keyNotFound);
  EXPECT_EQ(errorOf([&] { value.at("s").asArray(); }).errorCode(), ErrorCode::typeMismatch);

  EXPECT_EQ(errorOf([&] { json::decode<int>(value.at("n")); }).errorCode(), ErrorCode::dataCorrupted);
  EXPECT_EQ(errorOf([&] { json::decode<std::uint8_t>(value.at("i")); }).errorCode(),
            ErrorCode::dataCorrupted);
  EXPECT_EQ(errorOf([&] { json::decode<unsigned>(value.at("neg")); }).errorCode(), ErrorCode::dataCorrupted);
  EXPECT_EQ(errorOf([&] { json::decode<std::int64_t>(value.at("big")); }).errorCode(),
            ErrorCode::dataCorrupted);
  EXPECT_EQ(json::decode<std::int16_t>(value.at("i")), 300);
  EXPECT_EQ(json::decode<int>(value.at("neg")), -1);
  EXPECT_EQ(json::decode<int>(value.at("f")), 1);
  EXPECT_EQ(json::decode<std::uint64_t>(value.at("e")), 100u);
  EXPECT_EQ(json::parse("-9223372036854775808").asInt64(), INT64_MIN);
  EXPECT_EQ(json::parse("18446744073709551615").asUint64(), UINT64_MAX);
  EXPECT_EQ(errorOf([] { json::parse("18446744073709551616").asUint64(); }).errorCode(),
            ErrorCode::dataCorrupted);
}

TEST(JsonTest, WritesCompactIndentedAndSorted) {
  json::Value v = json::Value::object();
  v.set("b", json::Value::array({1, "x/y", true, nullptr, json::Value::array(), json::Value::object()}));
  v.set("a", *Decimal::parse("-0.0125"));
  v.set("é", json::Value::object());
  v.at("é");  // present
  EXPECT_EQ(json::write(v), R"({"b":[1,"x/y",true,null,[],{}],"a":-0.0125,"é":{}})");
  EXPECT_EQ(json::write(v, {.sortKeys = true}), R"({"a":-0.0125,"b":[1,"x/y",true,null,[],{}],"é":{}})");
  EXPECT_EQ(json::write(v, {.indent = true, .sortKeys = true}),
            "{\n"
            "  \"a\": -0.0125,\n"
            "  \"b\": [\n"
            "    1,\n"
            "    \"x/y\",\n"
            "    true,\n"
            "    null,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"é\": {}\n"
            "}");
  EXPECT_EQ(json::parse(json::write(v, {.indent = true})), v);
  // Keys sort by UTF-8 bytes: "B" < "a" < "é" (0xC3 0xA9) < "😀" (0xF0 …).
  const auto keys = json::parse(R"({"😀":1,"é":2,"a":3,"B":4})");
  EXPECT_EQ(json::write(keys, {.sortKeys = true}), R"({"B":4,"a":3,"é":2,"😀":1})");
}

TEST(JsonTest, EscapesOnlyWhatJsonRequires) {
  const std::string raw = std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f é 中 😀 ") + '\0';
  const std::string text = json::write(json::Value(raw));
  EXPECT_EQ(text, "\"q\\\" b\\\\ s/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f é 中 😀 \\u0000\"");
  EXPECT_EQ(json::parse(text).asString(), raw);

  // Unicode escapes decode to UTF-8, surrogate pairs included; escaped "/" reads as "/".
  EXPECT_EQ(json::parse(R"("\u00e9\u4E2D\ud83d\ude00\/")").asString(), "é中😀/");

  json::Value bad = json::Value::object();
  bad.set("list", json::Value::array({"ok", std::string("\xC3\x28")}));
  const auto e = errorOf([&] { json::write(bad); });
  EXPECT_EQ(e.errorCode(), ErrorCode::invalidValue);
  EXPECT_EQ(e.path(), "list[1]");
}

TEST(JsonTest, BuildsAndComparesValues) {
  json::Value v = json::Value::object();
  v.set("a", 1);
  v.set("b", "two");
  v.set("a", 3);  // replaces in place
  EXPECT_EQ(json::write(v), R"({"a":3,"b":"two"})");
  ASSERT_NE(v.find("b"), nullptr);
  EXPECT_EQ(v.find("b")->asString(), "two");
  EXPECT_EQ(v.find("c"), nullptr);
  EXPECT_EQ(json::Value(1).find("a"), nullptr);
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.erase("a"));
  EXPECT_EQ(errorOf([&] { v.push(1); }).errorCode(), ErrorCode::typeMismatch);

  // Numbers compare numerically, objects regardless of member order.
  EXPECT_EQ(json::parse(R"({"x":1.50,"y":[1E2]})"), json::parse(R"({"y":[100],"x":1.5})"));
  EXPECT_NE(json::parse("[1,2]"), json::parse("[2,1]"));
  EXPECT_NE(json::parse("1"), json::parse("\"1\""));
  EXPECT_TRUE(json::Value().isNull());
  EXPECT_EQ(json::parse("  null "), json::Value(nullptr));
}

// ---- The codec convention, shown on small records -----------------------------------------------

struct Product {
  std::string name;
  Decimal limit;
  std::optional<std::string> note;
  std::vector<int> codes;
  bool operator==(const Product&) const = default;
};

json::Value toJson(const Product& p) {
  return json::ObjectWriter()
      .field("name", p.name)
      .field("limit", p.limit)
      .optionalField("note", p.note)
      .field("codes", p.codes)
      .take();
}

void fromJson(const json::Value& v, Product& p) {
  const json::ObjectReader r(v);
  p.name = r.required<std::string>("name");
  p.limit = r.required<Decimal>("limit");
  p.note = r.optional<std::string>("note");
  p.codes = r.optional<std::vector<int>>("codes").value_or(std::vector<int>{});
}

struct Catalog {
  std::vector<Product> products;
  std::optional<Decimal> rebate;
  bool operator==(const Catalog&) const = default;
};

json::Value toJson(const Catalog& c) {
  return json::ObjectWriter().field("products", c.products).field("rebate", c.rebate).take();
}

void fromJson(const json::Value& v, Catalog& c) {
  const json::ObjectReader r(v);
  c.products = r.required<std::vector<Product>>("products");
  c.rebate = r.optional<Decimal>("rebate");
}

// A type made only through validation decodes through the Tag form.
class Code {
 public:
  static std::optional<Code> make(std::string text) {
    if (text.size() != 3) return std::nullopt;
    return Code(std::move(text));
  }
  const std::string& text() const { return text_; }

 private:
  explicit Code(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

json::Value toJson(const Code& c) { return c.text(); }
Code fromJson(const json::Value& v, json::Tag<Code>) {
  if (auto code = Code::make(v.asString())) return *code;
  throw json::Error(ErrorCode::dataCorrupted, "", "a code has three characters");
}

TEST(JsonTest, ARewriteCarriesTheMembersItDoesNotOwn) {
  const json::Value stored = json::parse(R"({"ours":1,"dropped":"x","newer":{"deep":[1]},"later":true})");
  const json::Value known = json::parse(R"({"ours":0,"dropped":null})");
  json::Value written = json::parse(R"({"ours":2})");
  json::carryUnknownMembers(written, stored, known);
  // Our value wins, a field of ours we no longer write stays dropped, the newer program's fields stay.
  EXPECT_EQ(written, json::parse(R"({"ours":2,"newer":{"deep":[1]},"later":true})"));

  // By predicate; a stored document that is no object (or a written one that is none) carries nothing.
  json::Value byPredicate = json::Value::object();
  json::carryUnknownMembers(byPredicate, stored, [](std::string_view key) { return key.starts_with("l"); });
  EXPECT_EQ(byPredicate, json::parse(R"({"ours":1,"dropped":"x","newer":{"deep":[1]}})"));
  json::Value untouched = json::parse(R"({"a":1})");
  json::carryUnknownMembers(untouched, json::parse("[1]"), known);
  json::Value array = json::parse("[1]");
  json::carryUnknownMembers(array, stored, known);
  EXPECT_EQ(untouched, json::parse(R"({"a":1})"));
  EXPECT_EQ(array, json::parse("[1]"));
}

TEST(JsonTest, RecordsRoundTripWithOptionalFieldsLeftOut) {
  const Catalog catalog{{{"keno", *Decimal::parse("100.50"), std::nullopt, {1, 2}},
                         {"disk", *Decimal::parse("0.1"), "night only", {}}},
                        std::nullopt};
  const std::string text = json::encodeText(catalog);
  EXPECT_EQ(text, R"({"products":[{"name":"keno","limit":100.50,"codes":[1,2]},)"
                  R"({"name":"disk","limit":0.1,"note":"night only","codes":[]}]})");
  EXPECT_EQ(json::decodeText<Catalog>(text), catalog);

  // Null reads as absent, unknown keys are ignored.
  const auto read = json::decodeText<Catalog>(
      R"({"products":[{"name":"x","limit":2,"note":null,"extra":{"deep":[1]}}],"rebate":null,"version":3})");
  ASSERT_EQ(read.products.size(), 1u);
  EXPECT_EQ(read.products[0].note, std::nullopt);
  EXPECT_EQ(read.rebate, std::nullopt);

  const auto codes = json::decodeText<std::vector<Code>>(R"(["abc","xyz"])");
  EXPECT_EQ(codes[1].text(), "xyz");
  EXPECT_EQ(json::encodeText(codes), R"(["abc","xyz"])");
}

TEST(JsonTest, DecodingErrorsNameTheKeyPath) {
  const std::string good = R"({"name":"a","limit":1})";
  const auto decodeCatalog = [&](const std::string& third) {
    return errorOf(
        [&] { json::decodeText<Catalog>(R"({"products":[)" + good + "," + good + "," + third + "]}"); });
  };
  const std::tuple<std::string, ErrorCode, std::string> cases[] = {
      {R"({"name":"c"})", ErrorCode::keyNotFound, "products[2].limit"},
      {R"({"name":"c","limit":null})", ErrorCode::valueNotFound, "products[2].limit"},
      {R"({"name":"c","limit":"12.5"})", ErrorCode::typeMismatch, "products[2].limit"},
      {R"({"name":"c","limit":123456789012345678901234567890123456789})", ErrorCode::dataCorrupted,
       "products[2].limit"},
      {R"({"name":"c","limit":1,"codes":[1,2.5]})", ErrorCode::dataCorrupted, "products[2].codes[1]"},
      {R"({"name":"c","limit":1,"codes":{}})", ErrorCode::typeMismatch, "products[2].codes"},
      {"[]", ErrorCode::typeMismatch, "products[2]"},
      {"null", ErrorCode::valueNotFound, "products[2]"},
  };
  for (const auto& [third, code, path] : cases) {
    const auto e = decodeCatalog(third);
    EXPECT_EQ(e.errorCode(), code) << third;
    EXPECT_EQ(e.path(), path) << third;
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_EQ(errorOf([] { json::decodeText<Catalog>("{}"); }).path(), "products");
  EXPECT_EQ(errorOf([] { json::decodeText<std::vector<Code>>(R"(["abc","toolong"])"); }).path(), "[1]");
}

}  // namespace
}  // namespace orv::kit
