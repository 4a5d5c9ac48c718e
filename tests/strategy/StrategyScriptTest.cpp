#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "StrategyScriptSupport.h"
#include "kit/Json.h"
#include "strategy/StrategyScriptError.h"
#include "strategy/StrategyScriptEvaluator.h"
#include "strategy/StrategyScriptExpression.h"
#include "strategy/StrategyScriptValue.h"

namespace orv::strategy {
namespace {

using testing::dec;
using testing::expectScriptError;
using testing::expressionFrom;
using testing::scriptError;
using E = StrategyScriptErrorCase;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A chain of `negate` whose deepest node (a literal) lies at `depth`.
StrategyScriptExpression chain(int depth) {
  auto e = StrategyScriptExpression::literal(StrategyScriptValue::number(1));
  for (int i = 0; i < depth; ++i) e = StrategyScriptExpression::operation("negate", {e});
  return e;
}

// An `add` of `count` literals: count + 1 nodes.
StrategyScriptExpression flat(std::size_t count) {
  std::vector<StrategyScriptExpression> args(count, StrategyScriptExpression::literal(StrategyScriptValue::number(1)));
  return StrategyScriptExpression::operation("add", std::move(args));
}

TEST(StrategyScriptTest, ReadsValuesByTheGrammar) {
  struct Case {
    std::string json;
    std::optional<StrategyScriptValue> value;  // none: typeMismatch
  };
  const std::string emoji160 = repeat("😀", 160);
  const Case cases[] = {
      {R"(true)", StrategyScriptValue::boolean(true)},
      {R"(1)", StrategyScriptValue::number(1)},
      {R"(0)", StrategyScriptValue::number(0)},
      {R"("1.5")", StrategyScriptValue::text("1.5")},
      {R"(0.1)", StrategyScriptValue::number(dec("0.1"))},
      {R"(-12.50e1)", StrategyScriptValue::number(dec("-125"))},
      {"\"" + emoji160 + "\"", StrategyScriptValue::text(emoji160)},
      {"\"" + emoji160 + "a\"", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({})", std::nullopt},
      {"1" + std::string(38, '1'), std::nullopt},  // 39 significant digits are refused, not rounded
      {R"(1e-200)", std::nullopt},                  // beyond the exponent range
      {R"(1e200)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 60));
    const auto json = kit::json::parse(c.json);
    if (c.value) {
      EXPECT_EQ(kit::json::decode<StrategyScriptValue>(json), *c.value);
    } else {
      expectScriptError([&] { kit::json::decode<StrategyScriptValue>(json); }, scriptError(E::typeMismatch));
    }
  }
  // Beyond a double's range the document itself is unreadable.
  EXPECT_THROW(kit::json::parse(R"({"literal": 1e400})"), kit::json::Error);
  // A number is never a bool, a bool never a number.
  EXPECT_FALSE(kit::json::decode<StrategyScriptValue>(kit::json::parse("1")).asBool().has_value());
  EXPECT_FALSE(kit::json::decode<StrategyScriptValue>(kit::json::parse("true")).asNumber().has_value());
}

TEST(StrategyScriptTest, ReadsExpressionsByTheFirstKeyPresent) {
  EXPECT_EQ(expressionFrom(R"({"literal": 5, "ref": "draw.total"})"),
            StrategyScriptExpression::literal(StrategyScriptValue::number(5)));
  EXPECT_EQ(expressionFrom(R"({"ref": "draw.total", "op": "add", "args": []})"),
            StrategyScriptExpression::reference("draw.total"));
  EXPECT_EQ(expressionFrom(R"({"op": "greater", "args": [{"ref": "draw.total"}, {"literal": 13}], "note": 1})"),
            StrategyScriptExpression::operation("greater", {StrategyScriptExpression::reference("draw.total"),
                                                            StrategyScriptExpression::literal(StrategyScriptValue::number(13))}));

  struct Refusal {
    std::string json;
    kit::json::ErrorCode code;
    std::string path;
  };
  const Refusal refusals[] = {
      {R"({"op": "add"})", kit::json::ErrorCode::keyNotFound, "args"},
      {R"({"args": []})", kit::json::ErrorCode::keyNotFound, "op"},
      {R"({"ref": 5})", kit::json::ErrorCode::typeMismatch, "ref"},
      {R"({"op": "add", "args": {}})", kit::json::ErrorCode::typeMismatch, "args"},
      {R"({"op": "not", "args": [{"op": "not", "args": [3]}]})", kit::json::ErrorCode::typeMismatch, "args[0].args[0]"},
      {R"([])", kit::json::ErrorCode::typeMismatch, ""},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.json);
    try {
      expressionFrom(r.json);
      ADD_FAILURE() << "read";
    } catch (const kit::json::Error& e) {
      EXPECT_EQ(e.errorCode(), r.code);
      EXPECT_EQ(e.path(), r.path);
    }
  }
  // A bad literal deep inside fails the whole read with typeMismatch at its path.
  try {
    expressionFrom(R"({"op": "not", "args": [{"literal": null}]})");
    ADD_FAILURE() << "read";
  } catch (const StrategyScriptError& e) {
    EXPECT_EQ(e, scriptError(E::typeMismatch));
    EXPECT_EQ(e.path(), "args[0].literal");
  }
}

TEST(StrategyScriptTest, WritesExpressionsThatReadBackEqual) {
  const std::string text =
      R"({"op":"concat","args":[{"literal":0.1},{"literal":"五"},{"literal":true},{"ref":"state.x"},{"op":"add","args":[]}]})";
  const auto e = expressionFrom(text);
  EXPECT_EQ(kit::json::write(kit::json::encode(e)), text);
  EXPECT_EQ(kit::json::decode<StrategyScriptExpression>(kit::json::encode(e)), e);
  // Decimal texts are the normalized digits.
  EXPECT_EQ(kit::json::write(kit::json::encode(expressionFrom(R"({"literal": 12.50})"))), R"({"literal":12.5})");
  EXPECT_EQ(kit::json::write(kit::json::encode(expressionFrom(R"({"literal": -3.0})"))), R"({"literal":-3})");
}

TEST(StrategyScriptTest, ComparesStructurallyWithValueEquality) {
  EXPECT_EQ(expressionFrom(R"({"literal": 1})"), expressionFrom(R"({"literal": 1.0})"));
  EXPECT_NE(expressionFrom(R"({"literal": "1"})"), expressionFrom(R"({"literal": 1})"));
  EXPECT_EQ(StrategyScriptValue::text("\u00e9"), StrategyScriptValue::text("e\u0301"));
  EXPECT_NE(StrategyScriptValue::boolean(true), StrategyScriptValue::text("true"));
  EXPECT_NE(expressionFrom(R"({"op": "add", "args": [{"literal": 1}, {"literal": 2}]})"),
            expressionFrom(R"({"op": "add", "args": [{"literal": 2}, {"literal": 1}]})"));
}

TEST(StrategyScriptTest, ValidatesDepthAndNodesOnTheCallersCounter) {
  int nodes = 0;
  EXPECT_NO_THROW(chain(24).validate(nodes));
  EXPECT_EQ(nodes, 25);
  nodes = 0;
  try {
    chain(25).validate(nodes);
    ADD_FAILURE() << "depth 25 passed";
  } catch (const StrategyScriptError& e) {
    EXPECT_EQ(e, scriptError(E::invalidExpression));
    EXPECT_EQ(e.path(), repeat("args[0].", 24) + "args[0]");
    EXPECT_EQ(e.rule(), "depth 25 > 24");
  }

  // 2048 nodes pass on a fresh counter; spread over several trees one counter still stops the 2049th.
  nodes = 0;
  for (int i = 0; i < 64; ++i) flat(31).validate(nodes);  // 64 × 32 = 2048
  EXPECT_EQ(nodes, 2048);
  expectScriptError([&] { flat(2).validate(nodes); }, scriptError(E::invalidExpression), "2049th node");
  EXPECT_EQ(nodes, 2049);  // the node that broke the limit is counted
}

TEST(StrategyScriptTest, ValidatesLiteralsReferencesAndArities) {
  const std::string seg64(64, 'x');
  struct Case {
    std::string json;
    bool valid;
  };
  const Case cases[] = {
      {R"({"literal": ")" + repeat("😀", 160) + R"("})", true},
      {R"({"ref": "draw.total"})", true},
      {R"({"ref": "ledger.net_profit"})", true},
      {R"({"ref": "draw.ball1_size"})", true},
      {R"({"ref": "draw.ball1_size.a.b"})", true},
      {R"({"ref": "draw.ball1_size.a.b.c"})", false},
      {R"({"ref": "odds.)" + seg64 + R"("})", true},
      {R"({"ref": "odds.)" + seg64 + R"(x"})", false},
      {R"({"ref": "odds.极大"})", true},
      {R"({"ref": "odds.ABC-d"})", true},
      {R"({"ref": "draw"})", false},
      {R"({"ref": "draw."})", false},
      {R"({"ref": "Draw.total"})", false},
      {R"({"ref": "1draw.total"})", false},
      {R"({"ref": "state.a b"})", false},
      {R"({"ref": "draw.total\n"})", false},
      {R"({"op": "round", "args": [{"literal": 1}]})", false},
      {R"({"op": "sum", "args": [{"literal": 1}, {"literal": 1}]})", false},
      {R"({"op": "ADD", "args": [{"literal": 1}, {"literal": 1}]})", false},
      {R"({"op": "add", "args": []})", false},
      {R"({"op": "add", "args": [{"literal": 1}]})", false},
      {R"({"op": "concat", "args": [{"literal": 1}]})", true},
      {R"({"op": "if", "args": [{"literal": true}, {"literal": 1}]})", false},
      {R"({"op": "not", "args": [{"literal": true}, {"literal": true}]})", false},
      {R"({"op": "not", "args": [{"ref": "bad"}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 80));
    int nodes = 0;
    const auto e = expressionFrom(c.json);
    if (c.valid) {
      EXPECT_NO_THROW(e.validate(nodes));
    } else {
      expectScriptError([&] { e.validate(nodes); }, scriptError(E::invalidExpression));
    }
  }
  int nodes = 0;
  EXPECT_NO_THROW(flat(32).validate(nodes));
  expectScriptError([&] { flat(33).validate(nodes); }, scriptError(E::invalidExpression), "add with 33");
  // Built in code, a text of 161 characters passes reading's guard but not the check.
  expectScriptError(
      [&] { StrategyScriptExpression::literal(StrategyScriptValue::text(repeat("😀", 161))).validate(nodes); },
      scriptError(E::invalidExpression));
}

TEST(StrategyScriptTest, IdentifiersFollowTheLowercaseRule) {
  const std::pair<std::string, bool> cases[] = {
      {"a", true},           {std::string(64, 'a'), true}, {std::string(65, 'a'), false}, {"1st", false},
      {"_x", false},         {"a-b", false},               {"Base", false},                {"", false},
      {"track_net2", true},  {"a\n", false},
  };
  for (const auto& [name, valid] : cases) {
    if (valid) {
      EXPECT_NO_THROW(StrategyScriptIdentifier::validate(name)) << name;
    } else {
      expectScriptError([&] { StrategyScriptIdentifier::validate(name); }, scriptError(E::invalidIdentifier, name),
                        name);
    }
  }
}

TEST(StrategyScriptTest, CollectsEveryReferenceOfBothBranches) {
  const auto e = expressionFrom(
      R"({"op": "if", "args": [{"ref": "state.a"}, {"ref": "state.b"}, {"op": "add", "args": [{"ref": "state.b"}, {"ref": "odds.13"}]}]})");
  std::set<std::string> names{"draw.total"};
  e.collectReferences(names);
  EXPECT_EQ(names, (std::set<std::string>{"draw.total", "odds.13", "state.a", "state.b"}));
}

TEST(StrategyScriptTest, EvaluatesTheOperatorsExactly) {
  struct Case {
    long long budget;
    std::string json;
    std::optional<StrategyScriptValue> result;
    std::optional<StrategyScriptError> error;
  };
  const auto num = [](std::string_view t) { return StrategyScriptValue::number(dec(t)); };
  const auto lit = [](std::string_view v) { return R"({"literal": )" + std::string(v) + "}"; };
  const auto op = [](std::string_view name, std::vector<std::string> args) {
    std::string out = R"({"op": ")" + std::string(name) + R"(", "args": [)";
    for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i];
    return out + "]}";
  };
  const std::string missing = R"({"ref": "state.missing"})";
  const auto fails = [](E c, std::string payload = {}) { return std::optional(scriptError(c, std::move(payload))); };
  const Case cases[] = {
      {0, lit("7"), num("7"), {}},
      {-5, lit("7"), num("7"), {}},
      {0, op("not", {lit("true")}), {}, fails(E::evaluationBudgetExceeded)},
      {3, op("add", {lit("1"), lit("2")}), num("3"), {}},
      {2, op("add", {lit("1"), lit("2")}), {}, fails(E::evaluationBudgetExceeded)},
      {10000, op("if", {lit("true"), lit("1"), missing}), num("1"), {}},
      {10000, op("if", {lit("1"), lit("1"), lit("2")}), {}, fails(E::typeMismatch)},
      {10000, op("and", {lit("false"), missing}), {}, fails(E::unknownReference, "state.missing")},
      {10000, op("and", {lit("true"), lit("1")}), {}, fails(E::typeMismatch)},
      {10000, op("or", {lit("false"), lit("true"), lit("false")}), StrategyScriptValue::boolean(true), {}},
      {10000, op("divide", {lit("1"), lit("0")}), {}, fails(E::divisionByZero)},
      {10000, op("divide", {lit("0"), lit("5")}), num("0"), {}},
      {10000, op("divide", {lit("2"), lit("3")}), num("0.66666666666666666666666666666666666667"), {}},
      {10000, op("subtract", {lit("5"), lit("7")}), num("-2"), {}},
      {10000, op("power", {lit("2"), lit("10")}), num("1024"), {}},
      {10000, op("power", {lit("2"), lit("-2")}), num("0.25"), {}},
      {10000, op("power", {lit("0"), lit("0")}), num("1"), {}},
      {10000, op("power", {lit("0"), lit("-1")}), {}, fails(E::divisionByZero)},
      {10000, op("power", {lit("2"), lit("0.5")}), {}, fails(E::invalidExpression)},
      {10000, op("power", {lit("2"), lit("33")}), {}, fails(E::invalidExpression)},
      {10000, op("power", {lit("2"), lit("32")}), num("4294967296"), {}},
      {10000, op("power", {lit("-2"), lit("3")}), num("-8"), {}},
      {10000, op("power", {lit("2"), lit("2.0")}), num("4"), {}},
      {10000, op("power", {lit("3"), lit("-1")}), num("0.33333333333333333333333333333333333333"), {}},
      {10000, op("ceil", {lit("1.2")}), num("2"), {}},
      {10000, op("ceil", {lit("-1.2")}), num("-1"), {}},
      {10000, op("ceil", {lit("3")}), num("3"), {}},
      {10000, op("floor", {lit("-1.2")}), num("-2"), {}},
      {10000, op("floor", {lit("1.8")}), num("1"), {}},
      {10000, op("ceil_to", {lit("7"), lit("5")}), num("10"), {}},
      {10000, op("ceil_to", {lit("10"), lit("5")}), num("10"), {}},
      {10000, op("ceil_to", {lit("-7"), lit("5")}), num("-5"), {}},
      {10000, op("ceil_to", {lit("0.3"), lit("0.25")}), num("0.5"), {}},
      {10000, op("ceil_to", {lit("7"), lit("0")}), {}, fails(E::invalidExpression)},
      {10000, op("ceil_to", {lit("7"), lit("-5")}), {}, fails(E::invalidExpression)},
      {10000, op("equal", {lit("1"), lit("1.0")}), StrategyScriptValue::boolean(true), {}},
      {10000, op("equal", {lit("1"), lit(R"("1")")}), StrategyScriptValue::boolean(false), {}},
      {10000, op("not_equal", {lit(R"("a")"), lit(R"("b")")}), StrategyScriptValue::boolean(true), {}},
      {10000, op("greater_or_equal", {lit("2"), lit("2")}), StrategyScriptValue::boolean(true), {}},
      {10000, op("less", {lit("-2"), lit("1")}), StrategyScriptValue::boolean(true), {}},
      {10000, op("greater", {lit("1"), lit(R"("a")")}), {}, fails(E::typeMismatch)},
      {10000, op("min", {lit("3"), lit("1"), lit("2")}), num("1"), {}},
      {10000, op("max", {lit("3"), lit("1"), lit("2")}), num("3"), {}},
      {10000, op("add", {lit(R"("a")"), lit("1")}), {}, fails(E::typeMismatch)},
      {10000, op("abs", {lit("-2.5")}), num("2.5"), {}},
      {10000, op("negate", {lit("0")}), num("0"), {}},
      {10000, op("concat", {lit(R"("a")"), lit("1.50"), lit("true")}), StrategyScriptValue::text("a1.5true"), {}},
      {10000, op("concat", {lit(R"("a")")}), StrategyScriptValue::text("a"), {}},
      {10000, op("concat", {lit("1000"), lit("-2")}), StrategyScriptValue::text("1000-2"), {}},
      // Sums past 38 digits are rounded, half away from zero; past the exponent range they fail.
      {10000, op("add", {lit("1E37"), lit("0.5")}), num("10000000000000000000000000000000000001"), {}},
      {10000, op("multiply", {lit("99999999999999999999999999999999999999e127"), lit("10")}), {}, fails(E::invalidExpression)},
      // Wrong arities reach the evaluator only in unvalidated trees; they fail, never crash.
      {10000, op("subtract", {lit("1")}), {}, fails(E::invalidExpression)},
      {10000, op("if", {lit("true")}), {}, fails(E::invalidExpression)},
      {10000, op("not", {}), {}, fails(E::invalidExpression)},
      {10000, op("round", {lit("1")}), {}, fails(E::invalidExpression)},
  };
  const StrategyScriptEvaluationContext context;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    StrategyScriptEvaluator evaluator(c.budget);
    const auto e = expressionFrom(c.json);
    if (c.result) {
      const auto value = evaluator.evaluate(e, context);
      EXPECT_EQ(value, *c.result) << value.plainText();
      if (c.result->numberIf() != nullptr) EXPECT_EQ(value.plainText(), c.result->plainText());
    } else {
      expectScriptError([&] { evaluator.evaluate(e, context); }, *c.error);
    }
  }
}

TEST(StrategyScriptTest, OneEvaluatorSharesItsBudgetAndReadsTheContext) {
  StrategyScriptEvaluationContext context;
  context.values.emplace("draw.total", StrategyScriptValue::number(13));
  const auto e = expressionFrom(R"({"op": "greater", "args": [{"ref": "draw.total"}, {"literal": 12}]})");
  StrategyScriptEvaluator evaluator(7);
  EXPECT_EQ(evaluator.evaluate(e, context), StrategyScriptValue::boolean(true));
  EXPECT_EQ(evaluator.evaluate(e, context), StrategyScriptValue::boolean(true));
  expectScriptError([&] { evaluator.evaluate(e, context); }, scriptError(E::evaluationBudgetExceeded));
  expectScriptError([&] { evaluator.evaluate(expressionFrom(R"({"literal": 1})"), context); },
                    scriptError(E::evaluationBudgetExceeded), "spent stays spent");
}

TEST(StrategyScriptTest, ErrorsCompareByCaseAndPayloadAndShowTheirDiagnostic) {
  const StrategyScriptError a(E::unknownReference, "state.x", "no such value", "args[1]");
  EXPECT_EQ(a, scriptError(E::unknownReference, "state.x"));
  EXPECT_NE(a, scriptError(E::unknownReference, "state.y"));
  EXPECT_NE(scriptError(E::invalidRuntime), scriptError(E::periodMismatch));
  EXPECT_EQ(a.at("items[2].amount").text(), "unknownReference(state.x): items[2].amount.args[1]: no such value");
  EXPECT_EQ(scriptError(E::invalidDefinition).text(), "invalidDefinition");

  // An evaluation fault names the argument path where it happened.
  StrategyScriptEvaluator evaluator;
  try {
    evaluator.evaluate(expressionFrom(R"({"op": "add", "args": [{"literal": 1}, {"op": "divide", "args": [{"literal": 1}, {"literal": 0}]}]})"),
                       {});
    ADD_FAILURE() << "evaluated";
  } catch (const StrategyScriptError& e) {
    EXPECT_EQ(e.path(), "args[1]");
  }
}

}  // namespace
}  // namespace orv::strategy
