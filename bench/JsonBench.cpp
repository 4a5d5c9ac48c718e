#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "kit/Json.h"

namespace {

namespace json = orv::kit::json;

// About 1 MB: records with integers, exact decimals, strings (some escaped, some non-ASCII),
// optional members and nested arrays and objects.
const std::string& document() {
  static const std::string text = [] {
    std::string out = "{\"version\":3,\"generated\":\"2025-11-02T08:00:00.000Z\",\"accounts\":[";
    unsigned seed = 12345;
    const auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) & 0xFFFFFF;
    };
    for (int i = 0; out.size() < 1'000'000; ++i) {
      if (i > 0) out += ',';
      out += "{\"id\":\"acct-" + std::to_string(i) + "-" + std::to_string(next()) + "\",";
      out += "\"name\":\"账号 " + std::to_string(i) + " \\\"main\\\"\",";
      out += "\"quota\":" + std::to_string(next() % 100000) + "." + std::to_string(next() % 100) + ",";
      out += "\"odds\":[";
      for (int k = 0; k < 8; ++k)
        out += (k ? "," : "") + std::to_string(1 + next() % 9) + "." + std::to_string(next() % 1000);
      out += "],\"enabled\":" + std::string(next() % 2 ? "true" : "false") + ",";
      out += "\"proxy\":" +
             (next() % 3 ? std::string("null")
                         : "{\"host\":\"10.0.0." + std::to_string(next() % 255) + "\",\"port\":1080}") +
             ",";
      out += "\"history\":[";
      for (int k = 0; k < 4; ++k) {
        out += (k ? "," : "");
        out += "{\"period\":" + std::to_string(3000000 + next() % 100000) +
               ",\"stake\":" + std::to_string(next() % 500) +
               ".50,\"items\":[\"big\",\"small\",\"odd\"],\"note\":\"ok/done\"}";
      }
      out += "]}";
    }
    out += "]}";
    return out;
  }();
  return text;
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    benchmark::DoNotOptimize(json::parse(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

// The reference: nlohmann-json's own DOM parse of the same text.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlohmann::json::parse(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

template <class Tree, class Write>
void writeBench(benchmark::State& state, Tree tree, Write write) {
  const auto value = tree(document());
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(value));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

const auto ourTree = [](const std::string& text) { return json::parse(text); };
BENCHMARK_CAPTURE(writeBench, JsonWrite, ourTree, [](const json::Value& v) {
  return json::write(v);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeBench, JsonWriteSortedIndented, ourTree, [](const json::Value& v) {
  return json::write(v, {.indent = true, .sortKeys = true});
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    writeBench, NlohmannDump, [](const std::string& text) { return nlohmann::json::parse(text); },
    [](const nlohmann::json& v) { return v.dump(); })
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
