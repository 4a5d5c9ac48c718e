// The pin and trust rules of the shared TLS check, without a handshake.
#include <gtest/gtest.h>

#include "kit/TlsPeerVerifier.h"
#include "support/TestCertificate.h"

namespace orv::kit::tls {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TlsPeerVerifierTest, SameCertificateComparesEveryByte) {
  Bytes a{1, 2, 3};
  EXPECT_TRUE(sameCertificate(a, Bytes{1, 2, 3}));
  EXPECT_FALSE(sameCertificate(a, Bytes{1, 2, 4}));
  EXPECT_FALSE(sameCertificate(a, Bytes{1, 2}));
  EXPECT_FALSE(sameCertificate(a, Bytes{1, 2, 3, 0}));
  EXPECT_TRUE(sameCertificate(Bytes{}, Bytes{}));
}

TEST(TlsPeerVerifierTest, WithoutPinTheNormalVerdictStands) {
  PeerVerifier verifier(std::nullopt, false);
  EXPECT_TRUE(verifier.verifiesChain());
  EXPECT_TRUE(verifier.check(true, 0, Bytes{9}));
  EXPECT_FALSE(verifier.check(false, 0, Bytes{9}));
  EXPECT_FALSE(verifier.check(false, 1, {}));
  EXPECT_FALSE(verifier.pinMismatched());
}

TEST(TlsPeerVerifierTest, PinAloneDecides) {
  PeerVerifier verifier(Bytes{1, 2, 3}, false);
  EXPECT_FALSE(verifier.verifiesChain());
  EXPECT_TRUE(verifier.check(false, 1, {}));              // chain errors above the leaf are ignored
  EXPECT_TRUE(verifier.check(false, 0, Bytes{1, 2, 3}));  // a self-signed leaf that is the pin
  EXPECT_FALSE(verifier.pinMismatched());
  EXPECT_FALSE(verifier.check(true, 0, Bytes{1, 2, 4}));  // even a leaf that verifies otherwise
  EXPECT_TRUE(verifier.pinMismatched());
}

TEST(TlsPeerVerifierTest, PinWithCaNeedsBoth) {
  PeerVerifier verifier(Bytes{1, 2, 3}, true);
  EXPECT_TRUE(verifier.verifiesChain());
  EXPECT_FALSE(verifier.check(false, 1, {}));
  EXPECT_FALSE(verifier.check(false, 0, Bytes{1, 2, 3}));  // e.g. the host name does not match
  EXPECT_FALSE(verifier.pinMismatched());
  EXPECT_TRUE(verifier.check(true, 0, Bytes{1, 2, 3}));
  EXPECT_FALSE(verifier.check(true, 0, Bytes{3, 2, 1}));
  EXPECT_TRUE(verifier.pinMismatched());
}

TEST(TlsPeerVerifierTest, MissingLeafIsAMismatch) {
  PeerVerifier verifier(Bytes{1}, false);
  EXPECT_FALSE(verifier.check(true, 0, {}));
  EXPECT_TRUE(verifier.pinMismatched());
}

TEST(TlsPeerVerifierTest, DerFromPemGivesTheCertificatesBytes) {
  test::TestCertificate certificate;
  test::TestCertificate other;
  EXPECT_EQ(derFromPem(certificate.certificatePem()), certificate.der());
  EXPECT_NE(certificate.der(), other.der());
  EXPECT_EQ(derFromPem("not a certificate"), std::nullopt);
  EXPECT_EQ(derFromPem(""), std::nullopt);
}

TEST(TlsPeerVerifierTest, PemFromDerRoundTrips) {
  test::TestCertificate certificate;
  auto pem = pemFromDer(certificate.der());
  ASSERT_TRUE(pem.has_value());
  EXPECT_EQ(*pem, certificate.certificatePem());
  EXPECT_EQ(derFromPem(*pem), certificate.der());
  EXPECT_EQ(pemFromDer(Bytes{1, 2, 3}), std::nullopt);
  Bytes trailing = certificate.der();
  trailing.push_back(0);
  EXPECT_EQ(pemFromDer(trailing), std::nullopt);  // a certificate with bytes after it is not one
  EXPECT_EQ(pemFromDer(Bytes{}), std::nullopt);
}

TEST(TlsPeerVerifierTest, IpAddressLiterals) {
  EXPECT_TRUE(isIpAddress("127.0.0.1"));
  EXPECT_TRUE(isIpAddress("::1"));
  EXPECT_TRUE(isIpAddress("2001:db8::7"));
  EXPECT_FALSE(isIpAddress("localhost"));
  EXPECT_FALSE(isIpAddress("127.0.0.1.example"));
  EXPECT_FALSE(isIpAddress(""));
}

}  // namespace
}  // namespace orv::kit::tls
