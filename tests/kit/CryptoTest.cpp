#include "kit/Crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kit/Error.h"

namespace orv::kit::crypto {

TEST(CryptoTest, Sha256FipsVectors) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256Hex(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  const Sha256Digest digest = sha256("abc");
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
  const std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
  EXPECT_EQ(sha256(bytes), digest);
  // Bytes, not text: an embedded NUL counts.
  EXPECT_NE(sha256Hex(std::string("a\0b", 3)), sha256Hex("ab"));
}

TEST(CryptoTest, IncrementalSha256MatchesOneShot) {
  Sha256 hasher;
  hasher.update("abcdbcdecdefdefgefgh").update("fghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(hexLower(hasher.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // After finish it starts over.
  EXPECT_EQ(hexLower(hasher.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  hasher.update(std::vector<std::uint8_t>{'a', 'b'}).update("c");
  EXPECT_EQ(hasher.finish(), sha256("abc"));
  Sha256 moved = std::move(hasher);
  moved.update("abc");
  EXPECT_EQ(moved.finish(), sha256("abc"));
}

TEST(CryptoTest, Hex) {
  EXPECT_EQ(hexLower(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(hexLower(std::string_view("\x01\xAB", 2)), "01ab");
  EXPECT_EQ(hexLower(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(parseHex("000fA0Ff"), (std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}));
  EXPECT_EQ(parseHex(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(parseHex("abc"), std::nullopt);
  EXPECT_EQ(parseHex("zz"), std::nullopt);
  EXPECT_EQ(parseHex("0x00"), std::nullopt);
  EXPECT_EQ(parseHex(" 00"), std::nullopt);
}

TEST(CryptoTest, Pbkdf2HmacSha256Rfc7914Vectors) {
  EXPECT_EQ(hexLower(pbkdf2HmacSha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(hexLower(pbkdf2HmacSha256("Password", "NaCl", 80000, 64)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(CryptoTest, Pbkdf2EdgeCases) {
  EXPECT_EQ(hexLower(pbkdf2HmacSha256("password", "salt", 4096, 32)),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
  EXPECT_EQ(hexLower(pbkdf2HmacSha256("", "", 1, 16)), "f7ce0b653d2d72a4108cf5abe912ffdd");
  const std::vector<std::uint8_t> salt{'s', 'a', 'l', 't'};
  EXPECT_EQ(pbkdf2HmacSha256("passwd", salt, 1, 64), pbkdf2HmacSha256("passwd", "salt", 1, 64));
  EXPECT_THROW(pbkdf2HmacSha256("p", "s", 0, 32), Error);
  EXPECT_THROW(pbkdf2HmacSha256("p", "s", 1, 0), Error);
  try {
    pbkdf2HmacSha256("p", "s", 0, 32);
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "keyDerivationFailed");
  }
}

TEST(CryptoTest, RandomBytes) {
  EXPECT_TRUE(randomBytes(0).empty());
  EXPECT_EQ(randomBytes(33).size(), 33u);
  std::set<std::vector<std::uint8_t>> seen;
  for (int i = 0; i < 100; ++i) seen.insert(randomBytes(16));
  EXPECT_EQ(seen.size(), 100u);
  // Not all zero over a large buffer.
  const auto big = randomBytes(4096);
  std::set<std::uint8_t> distinct(big.begin(), big.end());
  EXPECT_GT(distinct.size(), 200u);
}

TEST(CryptoTest, ConstantTimeEquals) {
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_TRUE(constantTimeEquals("secret", "secret"));
  EXPECT_FALSE(constantTimeEquals("secret", "secreT"));
  EXPECT_FALSE(constantTimeEquals("secret", "secret "));
  EXPECT_FALSE(constantTimeEquals("", "a"));
  const std::vector<std::uint8_t> a{1, 2, 3};
  const std::vector<std::uint8_t> b{1, 2, 3};
  const std::vector<std::uint8_t> c{1, 2, 4};
  EXPECT_TRUE(constantTimeEquals(a, b));
  EXPECT_FALSE(constantTimeEquals(a, c));
  EXPECT_TRUE(constantTimeEquals(sha256("x"), sha256("x")));
}

// Test cases 13 and 14 of McGrew and Viega's GCM paper (zero key, zero nonce); a changed byte of the sealed
// text or of the associated data, or another key, opens to nothing.
TEST(CryptoTest, Aes256GcmVectorsAndAuthentication) {
  const std::vector<std::uint8_t> key(32, 0);
  const std::vector<std::uint8_t> nonce(12, 0);
  EXPECT_EQ(hexLower(aes256GcmSeal(key, nonce, "", "")), "530f8afbc74536b9a963b4f1c4cb738b");
  EXPECT_EQ(hexLower(aes256GcmSeal(key, nonce, std::string(16, '\0'), "")),
            "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

  const auto otherKey = randomBytes(32);
  auto sealed = aes256GcmSeal(otherKey, nonce, "canary-7f3a", "platformPasswords/ref");
  EXPECT_EQ(aes256GcmOpen(otherKey, nonce, sealed, "platformPasswords/ref"), std::optional<std::string>("canary-7f3a"));
  EXPECT_EQ(aes256GcmOpen(otherKey, nonce, sealed, "platformPasswords/other"), std::nullopt);
  EXPECT_EQ(aes256GcmOpen(key, nonce, sealed, "platformPasswords/ref"), std::nullopt);
  sealed[0] ^= 1;
  EXPECT_EQ(aes256GcmOpen(otherKey, nonce, sealed, "platformPasswords/ref"), std::nullopt);
  EXPECT_EQ(aes256GcmOpen(otherKey, nonce, std::vector<std::uint8_t>(15, 0), ""), std::nullopt);
  EXPECT_THROW(aes256GcmSeal(std::vector<std::uint8_t>(16, 0), nonce, "x", ""), Error);
}

}  // namespace orv::kit::crypto
