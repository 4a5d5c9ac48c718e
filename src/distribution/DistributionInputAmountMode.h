#pragma once

#include "foundation/RawValueEnum.h"

namespace orv::distribution {

// How a plan cell's amount is made whole before it is split.
enum class DistributionInputAmountMode { truncate, halfUp, roundUp, actual };

// How an account's final virtual amount is rounded to a whole number.
enum class DistributionVirtualRoundingRule { truncate, halfUp, roundUp };

}  // namespace orv::distribution

namespace orv::foundation {

template <>
struct RawValues<distribution::DistributionInputAmountMode> {
  using E = distribution::DistributionInputAmountMode;
  static constexpr RawValueTable<E, 4> table{
      {{{E::truncate, "truncate"}, {E::halfUp, "half_up"}, {E::roundUp, "round_up"}, {E::actual, "actual"}}},
      "DistributionInputAmountMode"};
};

template <>
struct RawValues<distribution::DistributionVirtualRoundingRule> {
  using E = distribution::DistributionVirtualRoundingRule;
  static constexpr RawValueTable<E, 3> table{
      {{{E::truncate, "truncate"}, {E::halfUp, "half_up"}, {E::roundUp, "round_up"}}},
      "DistributionVirtualRoundingRule"};
};

}  // namespace orv::foundation
