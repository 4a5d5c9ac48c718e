#include "kit/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

#include "kit/Error.h"

namespace orv::kit::crypto {

namespace {

// Throws the kit error `code`. OpenSSL's error queue of this thread is cleared so that it does not
// leak into a later, unrelated report; its texts are not user messages, so they are not carried.
[[noreturn]] void fail(const char* code) {
  ERR_clear_error();
  throw Error(code);
}

Sha256Digest digest(const void* data, std::size_t size) {
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr) != 1 || length != out.size()) {
    fail("digestFailed");
  }
  return out;
}

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view asChars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) { return digest(bytes.data(), bytes.size()); }

Sha256Digest sha256(std::span<const std::uint8_t> bytes) { return digest(bytes.data(), bytes.size()); }

std::string sha256Hex(std::string_view bytes) { return hexLower(sha256(bytes)); }

// --- Incremental -----------------------------------------------------------------------------------

struct Sha256::Impl {
  EVP_MD_CTX* context = nullptr;

  Impl() : context(EVP_MD_CTX_new()) {
    if (context == nullptr) fail("digestFailed");
    start();
  }
  ~Impl() { EVP_MD_CTX_free(context); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void start() {
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) fail("digestFailed");
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::string_view bytes) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  if (EVP_DigestUpdate(impl_->context, bytes.data(), bytes.size()) != 1) fail("digestFailed");
  return *this;
}

Sha256& Sha256::update(std::span<const std::uint8_t> bytes) { return update(asChars(bytes)); }

Sha256Digest Sha256::finish() {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->context, out.data(), &length) != 1 || length != out.size()) {
    fail("digestFailed");
  }
  impl_->start();
  return out;
}

// --- Hex ---------------------------------------------------------------------------------------------

std::string hexLower(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

std::string hexLower(std::string_view bytes) { return hexLower(asBytes(bytes)); }

std::optional<std::vector<std::uint8_t>> parseHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

// --- PBKDF2 --------------------------------------------------------------------------------------------

std::vector<std::uint8_t> pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                           std::uint32_t iterations, std::size_t length) {
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(INT_MAX) || length == 0 ||
      length > static_cast<std::size_t>(INT_MAX) || password.size() > static_cast<std::size_t>(INT_MAX) ||
      salt.size() > static_cast<std::size_t>(INT_MAX)) {
    fail("keyDerivationFailed");
  }
  std::vector<std::uint8_t> out(length);
  // OpenSSL reads a null salt pointer as an error even with length 0; any valid pointer serves.
  static const unsigned char kEmpty = 0;
  const auto* saltBytes = salt.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(salt.data());
  const char* passwordBytes = password.empty() ? "" : password.data();
  if (PKCS5_PBKDF2_HMAC(passwordBytes, static_cast<int>(password.size()), saltBytes,
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length), out.data()) != 1) {
    fail("keyDerivationFailed");
  }
  return out;
}

std::vector<std::uint8_t> pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t length) {
  return pbkdf2HmacSha256(password, asChars(salt), iterations, length);
}

// --- Random --------------------------------------------------------------------------------------------

void fillRandom(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int count; fill large buffers in pieces.
  constexpr std::size_t kPiece = 1 << 20;
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t piece = std::min(kPiece, out.size() - done);
    if (RAND_bytes(out.data() + done, static_cast<int>(piece)) != 1) fail("randomUnavailable");
    done += piece;
  }
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  fillRandom(out);
  return out;
}

// --- Comparison ------------------------------------------------------------------------------------------

bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  return constantTimeEquals(asBytes(a), asBytes(b));
}

}  // namespace orv::kit::crypto
