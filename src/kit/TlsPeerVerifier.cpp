#include "kit/TlsPeerVerifier.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace orv::kit::tls {

namespace {

// The ex-data slot of an SSL_CTX that points at its PeerVerifier.
int verifierIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::vector<std::uint8_t> derOf(X509* certificate) {
  std::vector<std::uint8_t> der;
  if (certificate == nullptr) return der;
  int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return der;
  der.resize(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  if (i2d_X509(certificate, &out) != length) der.clear();
  return der;
}

extern "C" int verifyCallback(int preverified, X509_STORE_CTX* store) {
  // No exception may leave an OpenSSL callback: any failure here refuses the certificate.
  try {
    auto* connection =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (connection == nullptr) return 0;
    auto* verifier =
        static_cast<PeerVerifier*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), verifierIndex()));
    if (verifier == nullptr) return preverified;
    int depth = X509_STORE_CTX_get_error_depth(store);
    std::vector<std::uint8_t> der;
    if (depth == 0 && verifier->hasPin()) {
      X509* leaf = X509_STORE_CTX_get_current_cert(store);
      if (leaf == nullptr) leaf = X509_STORE_CTX_get0_cert(store);
      der = derOf(leaf);
    }
    bool accepted = verifier->check(preverified != 0, depth, der);
    // An error that the pin overrides must not stay recorded: curl reads SSL_get_verify_result after
    // the handshake and would refuse the connection on it.
    if (accepted && preverified == 0) X509_STORE_CTX_set_error(store, X509_V_OK);
    if (!accepted && preverified != 0) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return accepted ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

PeerVerifier::PeerVerifier(std::optional<std::vector<std::uint8_t>> pinnedLeafDer, bool verifyChain)
    : pin_(std::move(pinnedLeafDer)), verifyChain_(verifyChain || !pin_.has_value()) {}

void PeerVerifier::installOn(ssl_ctx_st* context) {
  SSL_CTX_set_ex_data(context, verifierIndex(), this);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &verifyCallback);
}

bool PeerVerifier::check(bool preverified, int depth, std::span<const std::uint8_t> certificateDer) {
  if (!pin_) return preverified;
  if (depth > 0) return verifyChain_ ? preverified : true;
  if (certificateDer.empty() || !sameCertificate(certificateDer, *pin_)) {
    pinMismatched_.store(true);
    return false;
  }
  return verifyChain_ ? preverified : true;
}

bool sameCertificate(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::optional<std::vector<std::uint8_t>> derFromPem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                &BIO_free);
  if (!bio) return std::nullopt;
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  ERR_clear_error();
  if (!certificate) return std::nullopt;
  auto der = derOf(certificate.get());
  if (der.empty()) return std::nullopt;
  return der;
}

std::optional<std::string> pemFromDer(std::span<const std::uint8_t> der) {
  const unsigned char* in = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      d2i_X509(nullptr, &in, static_cast<long>(der.size())), &X509_free);
  if (!certificate || in != der.data() + der.size()) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), certificate.get()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

bool addTrustedPem(ssl_ctx_st* context, std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                &BIO_free);
  if (!bio) return false;
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  int added = 0;
  for (;;) {
    X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (certificate == nullptr) break;
    // A certificate already in the store is not an error.
    if (X509_STORE_add_cert(store, certificate) == 1 ||
        ERR_GET_REASON(ERR_peek_last_error()) == X509_R_CERT_ALREADY_IN_HASH_TABLE) {
      ++added;
    }
    X509_free(certificate);
  }
  // The loop ends on "no start line", which is expected; anything else is garbage in the text.
  unsigned long last = ERR_peek_last_error();
  bool clean = last == 0 || ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  return added > 0 && clean;
}

bool isIpAddress(std::string_view host) {
  std::string text(host);
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool setExpectedHost(ssl_st* connection, const std::string& host) {
  X509_VERIFY_PARAM* parameters = SSL_get0_param(connection);
  X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool ok = isIpAddress(host) ? X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) == 1
                              : SSL_set1_host(connection, host.c_str()) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace orv::kit::tls
