#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace orv::test {

// A self-signed EC P-256 certificate made at test time (OpenSSL 3 API): CN and subjectAltName
// DNS:localhost and IP:127.0.0.1 (and DNS:<commonName> when that is another name), valid from an hour
// ago for a day; or with exactly the subjectAltName entries given ("DNS:site.test", "IP:127.0.0.1"). Its PEM
// certificate and key are written to files in a TempDir of its own. Every instance has a fresh key, so two
// instances are two different certificates (for wrong-pin tests).
class TestCertificate {
 public:
  explicit TestCertificate(std::string commonName = "localhost");
  TestCertificate(std::string commonName, std::vector<std::string> subjectAltNames);
  // Variants for trust tests. Both name localhost and 127.0.0.1 as the default does.
  // Valid from two days ago until yesterday.
  static std::unique_ptr<TestCertificate> expired(std::string commonName = "localhost");
  // A leaf (no CA flag) issued and signed by `authority`.
  static std::unique_ptr<TestCertificate> signedBy(const TestCertificate& authority,
                                                   std::string commonName = "localhost");
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  const std::string& commonName() const { return commonName_; }
  const std::string& certificatePem() const { return certificatePem_; }
  const std::string& privateKeyPem() const { return privateKeyPem_; }
  // The whole certificate in DER: what a pin holds.
  const std::vector<std::uint8_t>& der() const { return der_; }
  const std::filesystem::path& certificateFile() const { return certificateFile_; }
  const std::filesystem::path& privateKeyFile() const { return privateKeyFile_; }

 private:
  struct Validity {
    long notBeforeSeconds = -3600;
    long notAfterSeconds = 24 * 3600;
  };
  TestCertificate(std::string commonName, std::vector<std::string> subjectAltNames, Validity validity,
                  const TestCertificate* authority);

  TempDir dir_;
  std::string commonName_;
  std::string certificatePem_;
  std::string privateKeyPem_;
  std::vector<std::uint8_t> der_;
  std::filesystem::path certificateFile_;
  std::filesystem::path privateKeyFile_;
};

}  // namespace orv::test
