#include "support/TestCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace orv::test {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

[[noreturn]] void fail(const std::string& what) {
  char text[256] = {0};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  throw std::runtime_error("TestCertificate: " + what + ": " + text);
}

void addExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  if (!extension) fail("extension " + value);
  if (X509_add_ext(certificate, extension.get(), -1) != 1) fail("add extension");
}

std::string readAll(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("TestCertificate: cannot write " + path.string());
}

}  // namespace

namespace {
std::vector<std::string> defaultAltNames(const std::string& commonName) {
  std::vector<std::string> names;
  if (commonName != "localhost" && commonName != "127.0.0.1") names.push_back("DNS:" + commonName);
  names.push_back("DNS:localhost");
  names.push_back("IP:127.0.0.1");
  return names;
}
}  // namespace

TestCertificate::TestCertificate(std::string commonName)
    : TestCertificate(commonName, defaultAltNames(commonName)) {}

TestCertificate::TestCertificate(std::string commonName, std::vector<std::string> subjectAltNames)
    : TestCertificate(std::move(commonName), std::move(subjectAltNames), Validity{}, nullptr) {}

std::unique_ptr<TestCertificate> TestCertificate::expired(std::string commonName) {
  auto names = defaultAltNames(commonName);
  return std::unique_ptr<TestCertificate>(
      new TestCertificate(std::move(commonName), std::move(names), Validity{-2 * 24 * 3600, -24 * 3600}, nullptr));
}

std::unique_ptr<TestCertificate> TestCertificate::signedBy(const TestCertificate& authority, std::string commonName) {
  auto names = defaultAltNames(commonName);
  return std::unique_ptr<TestCertificate>(
      new TestCertificate(std::move(commonName), std::move(names), Validity{}, &authority));
}

TestCertificate::TestCertificate(std::string commonName, std::vector<std::string> subjectAltNames,
                                 Validity validity, const TestCertificate* authority)
    : commonName_(std::move(commonName)) {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) fail("key generation");

  X509Ptr certificate(X509_new());
  if (!certificate) fail("X509_new");
  X509_set_version(certificate.get(), X509_VERSION_3);
  // A random positive 64-bit serial.
  unsigned char serialBytes[8];
  if (RAND_bytes(serialBytes, sizeof serialBytes) != 1) fail("serial");
  serialBytes[0] &= 0x7f;
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(
      BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
  if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) == nullptr)
    fail("serial");
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), validity.notBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validity.notAfterSeconds);
  if (X509_set_pubkey(certificate.get(), key.get()) != 1) fail("public key");

  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName_.c_str()), -1, -1, 0);
  // An issued leaf names its authority and is signed with the authority's key.
  X509Ptr issuer;
  PkeyPtr issuerKey;
  if (authority != nullptr) {
    BioPtr issuerBio(BIO_new_mem_buf(authority->certificatePem_.data(), static_cast<int>(authority->certificatePem_.size())));
    issuer.reset(PEM_read_bio_X509(issuerBio.get(), nullptr, nullptr, nullptr));
    BioPtr keyBio(BIO_new_mem_buf(authority->privateKeyPem_.data(), static_cast<int>(authority->privateKeyPem_.size())));
    issuerKey.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!issuer || !issuerKey) fail("authority");
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer.get()));
  } else {
    X509_set_issuer_name(certificate.get(), name);
  }

  std::string altNames;
  for (const auto& name : subjectAltNames) altNames += (altNames.empty() ? "" : ",") + name;
  if (!altNames.empty()) addExtension(certificate.get(), NID_subject_alt_name, altNames);
  if (authority == nullptr) {
    // Like `openssl req -x509`: its own authority, so that it can be given as the trusted CA.
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  } else {
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
  }
  addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
  addExtension(certificate.get(), NID_subject_key_identifier, "hash");

  if (X509_sign(certificate.get(), issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) == 0) fail("sign");

  BioPtr certificateBio(BIO_new(BIO_s_mem()));
  if (!certificateBio || PEM_write_bio_X509(certificateBio.get(), certificate.get()) != 1)
    fail("certificate PEM");
  certificatePem_ = readAll(certificateBio.get());

  BioPtr keyBio(BIO_new(BIO_s_mem()));
  if (!keyBio ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail("key PEM");
  }
  privateKeyPem_ = readAll(keyBio.get());

  int length = i2d_X509(certificate.get(), nullptr);
  if (length <= 0) fail("DER");
  der_.resize(static_cast<std::size_t>(length));
  unsigned char* out = der_.data();
  i2d_X509(certificate.get(), &out);

  certificateFile_ = dir_.path() / "certificate.pem";
  privateKeyFile_ = dir_.path() / "key.pem";
  writeFile(certificateFile_, certificatePem_);
  writeFile(privateKeyFile_, privateKeyPem_);
}

}  // namespace orv::test
