#include <gtest/gtest.h>

#include "capture/AccountCaptureObservation.h"
#include "capture/BrowserRedactedDiagnostics.h"

namespace orv::capture {
namespace {

TEST(AccountCaptureObservationTest, VocabularyReadsExactRawValues) {
  EXPECT_FALSE(parseRawValue<AccountCaptureEndpoint>("AccountFields"));
  EXPECT_FALSE(parseRawValue<AccountCaptureEndpoint>(" logout"));
  EXPECT_EQ(parseRawValue<AccountCaptureEndpoint>("takeTicket"), AccountCaptureEndpoint::takeTicket);
  EXPECT_EQ(kAllCaptureEndpoints.size(), 14U);
  EXPECT_EQ(toString(kAllCaptureEndpoints.back()), "logout");
  EXPECT_EQ(kit::json::write(toJson(AccountCaptureSourceKind::networkResponse)), "\"network_response\"");
  EXPECT_THROW(kit::json::decode<AccountCaptureSourceKind>(kit::json::Value("networkResponse")), kit::json::Error);

  AccountCaptureFields fields;
  EXPECT_TRUE(fields.isEmpty());
  fields.closeCountdown = 0;
  EXPECT_FALSE(fields.isEmpty());
  EXPECT_FALSE((AccountCaptureFields{.memberAccount = "", .marketType = {}, .balance = {}, .currentPeriod = {},
                                     .unsettledAmount = {}, .closeCountdown = {}, .todayProfit = {},
                                     .drawCountdown = {}}
                     .isEmpty()));

  const AccountCaptureSourceEvent failedA{foundation::AccountAPICaptureError::parserRejected};
  const AccountCaptureSourceEvent failedB{foundation::AccountAPICaptureError::parserRejected};
  EXPECT_EQ(failedA, failedB);
}

TEST(AccountCaptureObservationTest, DiagnosticReasonsOfCaptureErrorsAndRejections) {
  using E = foundation::AccountAPICaptureError;
  using R = foundation::DiagnosticReasonCode;
  const std::pair<E, R> errors[] = {{E::unsupportedPlatform, R::unavailable},
                                    {E::sourceUnavailable, R::sourceUnavailable},
                                    {E::staleRoute, R::staleRoute},
                                    {E::invalidTransition, R::invalidTransition},
                                    {E::envelopeMalformed, R::envelopeMalformed},
                                    {E::payloadTooLarge, R::payloadTooLarge},
                                    {E::schemaVersionUnsupported, R::schemaVersionUnsupported},
                                    {E::sequenceRejected, R::sequenceRejected},
                                    {E::parserRejected, R::parserRejected},
                                    {E::cancelled, R::cancelled}};
  for (const auto& [error, reason] : errors) EXPECT_EQ(BrowserRedactedDiagnostics::reason(error), reason);
  using J = AccountCaptureRejectionReason;
  const std::pair<J, R> rejections[] = {{J::staleRoute, R::staleRoute},
                                        {J::sequenceRejected, R::sequenceRejected},
                                        {J::expired, R::observationExpired},
                                        {J::fromFuture, R::observationFromFuture},
                                        {J::duplicate, R::duplicateObservation},
                                        {J::normalizationRejected, R::normalizationRejected}};
  for (const auto& [rejection, reason] : rejections) {
    EXPECT_EQ(BrowserRedactedDiagnostics::reason(rejection), reason);
    EXPECT_EQ(parseRawValue<AccountCaptureRejectionReason>(toString(rejection)), rejection);
  }
}

}  // namespace
}  // namespace orv::capture
