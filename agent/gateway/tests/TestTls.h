#pragma once
// Test key material made at run time: a self-signed certificate for
// 127.0.0.1 and its key in encrypted traditional PEM, written to a folder.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "agent/gateway/GatewaySettings.h"

namespace tiklo::gateway::test {

inline constexpr const char* kTestPass = "test-pass-phrase";

struct TlsFiles {
  std::string cert;
  std::string key;
  std::string pass;
};

inline std::string PemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
  // before BIO_free releases it.
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

inline std::string EncryptedKeyPem(EVP_PKEY* key, const std::string& pass) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Writes traditional (not PKCS#8) PEM encrypted with AES-256-CBC, and gives the pass phrase
  // directly as bytes and a length instead of through a callback.
  PEM_write_bio_PrivateKey_traditional(bio, key, EVP_aes_256_cbc(), reinterpret_cast<const unsigned char*>(pass.data()),
                                       static_cast<int>(pass.size()), nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

inline X509* SelfSigned(EVP_PKEY* key) {
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which the subjectAltName extension added below needs.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Backdated by 60 seconds so the certificate is already valid when it is checked right after it
  // is made; it stays valid for 30 days (3600 × 24 × 30 = 2,592,000 s).
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer equals the subject, and the signature below uses the certificate's own key;
  // together these make the certificate self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
  X509_add_ext(cert, san, -1);
  X509_EXTENSION_free(san);
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // The stream is a temporary that is closed at the end of this statement, so the file is complete
  // before chmod changes its mode.
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

// Two keys made once per test program: the listener's and a stranger's.
struct KeyPair {
  EVP_PKEY* key;
  X509* cert;
};
inline const KeyPair& MainKeys() {
  // RSA 2048 generation is slow, so each pair is made once in a function-local static and then
  // shared by every test in the program.
  static KeyPair keys = [] {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    return KeyPair{key, SelfSigned(key)};
  }();
  return keys;
}
// A second, independent pair: a certificate or key taken from here does not match the one from
// MainKeys.
inline const KeyPair& OtherKeys() {
  static KeyPair keys = [] {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    return KeyPair{key, SelfSigned(key)};
  }();
  return keys;
}

// Writes cert, key and pass phrase into `folder`.
inline TlsFiles WriteTlsFiles(const std::string& folder, const KeyPair& certOf = MainKeys(),
                              const KeyPair& keyOf = MainKeys(), const std::string& pass = kTestPass) {
  TlsFiles files{folder + "/cert.pem", folder + "/key.pem", folder + "/pass.txt"};
  WriteFile(files.cert, PemOf(certOf.cert), 0644);
  // The key is encrypted with kTestPass whatever `pass` is, so passing a different `pass` writes a
  // pass file that cannot open the key.
  WriteFile(files.key, EncryptedKeyPem(keyOf.key, kTestPass), 0600);
  WriteFile(files.pass, pass + "\n", 0600);
  return files;
}

inline GatewaySettings SettingsFor(const TlsFiles& files) {
  GatewaySettings s;
  s.certFile = files.cert;
  s.keyFile = files.key;
  s.passPhraseFile = files.pass;
  s.requestTimeoutMs = 2000;
  return s;
}

}  // namespace tiklo::gateway::test
