#include "strategy/StrategyDescriptor.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/VocabularyFixtures.h"
#include "kit/Json.h"
#include "DecodeRefusal.h"

namespace orv::strategy {
namespace {

using namespace foundation::fixtures;
namespace json = kit::json;

std::string descriptorText(std::string_view version, std::string_view products) {
  return R"({"strategyID":{"rawValue":"11111111-1111-1111-1111-111111111111"},"contractVersion":)" +
         std::string(version) + R"(,"displayName":"五周期","supportedProducts":)" + std::string(products) + "}";
}

StrategyDescriptor descriptor(std::set<foundation::ProductID> products) {
  return StrategyDescriptor(foundation::StrategyID(uuid(0x11)), 1, "五周期", std::move(products));
}

TEST(StrategyDescriptor, constructionRefusesContractVersionZero) {
  try {
    StrategyDescriptor(foundation::StrategyID(uuid(0x11)), 0, "x", {});
    ADD_FAILURE() << "constructed";
  } catch (const StrategyDescriptorError& e) {
    EXPECT_EQ(e.code(), "invalidContractVersion");
  }
  EXPECT_EQ(StrategyDescriptor(foundation::StrategyID(uuid(0x11)), UINT64_MAX, "x", {}).contractVersion(), UINT64_MAX);
}

TEST(StrategyDescriptor, roundTripsWithProductsAsASet) {
  const auto original = descriptor({product("orvane20"), product("orvane_disk")});
  EXPECT_EQ(json::decodeText<StrategyDescriptor>(json::encodeText(original)), original);

  const auto a = json::decodeText<StrategyDescriptor>(descriptorText("1", R"(["orvane_disk","orvane20"])"));
  const auto b = json::decodeText<StrategyDescriptor>(descriptorText("1", R"(["orvane20","orvane_disk","orvane20"])"));
  EXPECT_EQ(a, original);
  EXPECT_EQ(b, original);
  EXPECT_EQ(b.supportedProducts().size(), 2u);
  EXPECT_EQ(json::decodeText<StrategyDescriptor>(descriptorText("18446744073709551615", "[]")).contractVersion(),
            UINT64_MAX);

  EXPECT_NE(original, descriptor({product("orvane20")}));
  EXPECT_NE(original, StrategyDescriptor(foundation::StrategyID(uuid(0x11)), 2, "五周期", original.supportedProducts()));
}

TEST(StrategyDescriptor, decodingRefusesWhatConstructionWouldAndMalformedMembers) {
  const testing::DecodeRefusal cases[] = {
      {descriptorText("0", "[]"), json::ErrorCode::dataCorrupted, "contractVersion"},
      {descriptorText("-1", "[]"), json::ErrorCode::dataCorrupted, "contractVersion"},
      {descriptorText("1.5", "[]"), json::ErrorCode::dataCorrupted, "contractVersion"},
      {descriptorText("18446744073709551616", "[]"), json::ErrorCode::dataCorrupted, "contractVersion"},
      {descriptorText(R"("1")", "[]"), json::ErrorCode::typeMismatch, "contractVersion"},
      {descriptorText("1", R"(["orvane20"," "])"), json::ErrorCode::dataCorrupted, "supportedProducts[1]"},
      {descriptorText("1", "null"), json::ErrorCode::valueNotFound, "supportedProducts"},
      {R"({"strategyID":{"rawValue":"11111111-1111-1111-1111-111111111111"},"contractVersion":1,"supportedProducts":[]})",
       json::ErrorCode::keyNotFound, "displayName"},
  };
  for (const auto& c : cases) testing::expectRefused<StrategyDescriptor>(c);
}

}  // namespace
}  // namespace orv::strategy
