#include "kit/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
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

// --- AES-256-GCM ---------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kGcmTagLength = 16;

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

void startGcm(CipherContext& c, bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
              std::string_view associated) {
  if (c.ctx == nullptr || key.size() != 32 || nonce.size() != 12 || associated.size() > INT_MAX) fail("cipherFailed");
  const int ok = encrypt ? EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data())
                         : EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
  if (ok != 1) fail("cipherFailed");
  int length = 0;
  if (!associated.empty() &&
      (encrypt ? EVP_EncryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(associated.data()),
                                   static_cast<int>(associated.size()))
               : EVP_DecryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(associated.data()),
                                   static_cast<int>(associated.size()))) != 1) {
    fail("cipherFailed");
  }
}

}  // namespace

std::vector<std::uint8_t> aes256GcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                        std::string_view plaintext, std::string_view associated) {
  if (plaintext.size() > INT_MAX - kGcmTagLength) fail("cipherFailed");
  CipherContext c;
  startGcm(c, true, key, nonce, associated);
  std::vector<std::uint8_t> out(plaintext.size() + kGcmTagLength);
  int length = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(c.ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1) {
    fail("cipherFailed");
  }
  int tail = 0;
  if (EVP_EncryptFinal_ex(c.ctx, out.data() + length, &tail) != 1) fail("cipherFailed");
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kGcmTagLength, out.data() + plaintext.size()) != 1) {
    fail("cipherFailed");
  }
  return out;
}

std::optional<std::string> aes256GcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                         std::span<const std::uint8_t> sealed, std::string_view associated) {
  if (sealed.size() < kGcmTagLength || sealed.size() > INT_MAX) return std::nullopt;
  CipherContext c;
  startGcm(c, false, key, nonce, associated);
  const std::size_t textLength = sealed.size() - kGcmTagLength;
  std::string out(textLength, '\0');
  int length = 0;
  if (textLength > 0 && EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &length, sealed.data(),
                                          static_cast<int>(textLength)) != 1) {
    return std::nullopt;
  }
  std::uint8_t tag[kGcmTagLength];
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(textLength), sealed.end(), tag);
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kGcmTagLength, tag) != 1) return std::nullopt;
  int tail = 0;
  if (EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &tail) != 1) {
    return std::nullopt;
  }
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
