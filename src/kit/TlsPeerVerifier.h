#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// OpenSSL's context and connection types, declared here so that this header needs no OpenSSL header.
struct ssl_ctx_st;
struct ssl_st;

namespace orv::kit::tls {

// The server check shared by kit::http (curl's SSL context function) and TlsLineSocket (Asio SSL).
//
// Trust rules:
// - No pin: normal verification. The chain must lead to the given CA (or to the system's store when
//   no CA is given) and the certificate must name the host (setExpectedHost).
// - A pin and no CA: the pin is the whole trust decision. The server's leaf certificate must be
//   byte-for-byte the pinned DER; chain errors (a self-signed leaf, an unknown issuer, dates) are
//   ignored and the host name is not checked, because the exact certificate already identifies the
//   server more strictly than a name would.
// - A pin and a CA: both. Normal verification (chain to the CA and host name) and the exact leaf.
// A pin mismatch is always a failure of the handshake, never a fall-back to an unpinned connection,
// and is reported by pinMismatched() so that callers can tell it apart from other TLS failures.
class PeerVerifier {
 public:
  PeerVerifier(std::optional<std::vector<std::uint8_t>> pinnedLeafDer, bool verifyChain);
  PeerVerifier(const PeerVerifier&) = delete;
  PeerVerifier& operator=(const PeerVerifier&) = delete;

  // Sets the context's verify mode and callback. The verifier must outlive every connection made with
  // the context (it is found again through the context's ex-data).
  void installOn(ssl_ctx_st* context);

  bool hasPin() const { return pin_.has_value(); }
  bool verifiesChain() const { return verifyChain_; }
  // True once a handshake saw a leaf certificate different from the pin.
  bool pinMismatched() const { return pinMismatched_.load(); }

  // Called from the OpenSSL verify callback; public for the callback only.
  bool check(bool preverified, int depth, std::span<const std::uint8_t> certificateDer);

 private:
  std::optional<std::vector<std::uint8_t>> pin_;
  bool verifyChain_;
  std::atomic<bool> pinMismatched_{false};
};

// Exact comparison of two DER encodings.
bool sameCertificate(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The DER bytes of the first certificate in a PEM text; no value if there is none.
std::optional<std::vector<std::uint8_t>> derFromPem(std::string_view pem);

// The PEM text of a DER certificate; no value if the bytes are not a certificate.
std::optional<std::string> pemFromDer(std::span<const std::uint8_t> der);

// Adds every certificate of a PEM text to the context's trust store. Returns false if the text holds
// no certificate or one that does not parse.
bool addTrustedPem(ssl_ctx_st* context, std::string_view pem);

// Whether the text is an IPv4 or IPv6 address literal (no SNI for those).
bool isIpAddress(std::string_view host);

// Makes the handshake check that the certificate names `host` (a DNS name, or an IP address literal
// against the certificate's IP entries). Returns false if OpenSSL refused the name.
bool setExpectedHost(ssl_st* connection, const std::string& host);

}  // namespace orv::kit::tls
