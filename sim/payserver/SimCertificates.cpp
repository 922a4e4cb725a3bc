/*
 * Creates a throwaway PKI for the simulator with OpenSSL. It makes a self-signed P-256 CA valid
 * for 3650 days and a P-256 server certificate for the given host names, signed by that CA and
 * valid for 825 days, and writes both as PEM files. MakeCert builds and signs one certificate,
 * AddExt attaches one extension, SanText turns host names into a subjectAltName value, and
 * WritePem writes a file with fixed permissions. GenerateTestPki calls them in that order and
 * stops at the first failure with a short reason.
 */
#include "sim/payserver/SimCertificates.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace tiklo::sim {

namespace {
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Setting issuer and subject in the context lets values like "hash" and "keyid:always" be computed
// from the right certificates. The extension is appended at the end, and the local copy is freed
// after X509_add_ext has duplicated it.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// With a null issuer the certificate is self-signed: its issuer name is its own subject and it
// gets CA constraints. Version 2 means X.509 v3. The serial is eight random bytes with the top bit
// cleared, so the integer stays positive. notBefore is set an hour back.
CertPtr MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long days) {
  CertPtr cert(X509_new(), X509_free);
  if (!cert) return cert;
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tiklo simulator"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (!AddExt(cert.get(), signer, NID_subject_key_identifier, "hash")) return CertPtr(nullptr, X509_free);
  if (!issuer) {
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // A null issuerKey means the certificate signs itself with its own key.
  if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) return CertPtr(nullptr, X509_free);
  return cert;
}

// The old file is removed so open creates it anew. fchmod then applies the exact mode, which open
// alone would reduce by the umask. Success needs both a write callback result of 1 and a clean
// fclose, which also closes fd.
bool WritePem(const std::string& path, mode_t mode, const std::function<int(FILE*)>& write) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);
  FILE* f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    return false;
  }
  bool ok = write(f) == 1;
  return std::fclose(f) == 0 && ok;
}

std::string SanText(const std::vector<std::string>& hostNames) {
  std::string san;
  for (const auto& h : hostNames) {
    unsigned char buf[16];
    bool ip = inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
    if (!san.empty()) san += ",";
    san += (ip ? "IP:" : "DNS:") + h;
  }
  return san;
}
}  // namespace

// The first host name becomes the server certificate's common name, so an empty list is refused
// before front() is reached.
bool GenerateTestPki(const std::string& folder, const std::vector<std::string>& hostNames, PkiFiles* out,
                     std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (hostNames.empty()) return fail("no host names for the server certificate");
  std::error_code ec;
  // Errors from create_directories are ignored. is_directory decides, and it is also true for a
  // folder that already existed.
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder)) return fail("cannot create the certificate folder");

  KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  KeyPtr serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!caKey || !serverKey) return fail("key generation failed");
  CertPtr ca = MakeCert(caKey.get(), "Tiklo Test CA", nullptr, nullptr, 3650);
  if (!ca) return fail("CA certificate failed");

  CertPtr server(X509_new(), X509_free);
  {
    // The server certificate needs its extensions before signing; build it here.
    server = MakeCert(serverKey.get(), hostNames.front().c_str(), ca.get(), caKey.get(), 825);
    if (!server) return fail("server certificate failed");
    // These extensions are added after MakeCert has already signed the certificate. The signing
    // below replaces that signature so it covers them.
    AddExt(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExt(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExt(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExt(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!AddExt(server.get(), ca.get(), NID_subject_alt_name, SanText(hostNames).c_str()))
      return fail("subjectAltName failed");
    if (X509_sign(server.get(), caKey.get(), EVP_sha256()) <= 0) return fail("server signature failed");
  }

  PkiFiles files{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  if (!WritePem(files.caCert, 0644, [&](FILE* f) { return PEM_write_X509(f, ca.get()); }))
    return fail("cannot write ca.pem");
  if (!WritePem(files.serverCert, 0644, [&](FILE* f) {
        // server.pem holds the server certificate followed by the CA, so the chain can be served
        // from one file. The callback returns 1 only if both writes succeed.
        return PEM_write_X509(f, server.get()) == 1 && PEM_write_X509(f, ca.get()) == 1 ? 1 : 0;
      }))
    return fail("cannot write server.pem");
  // The private key is written without encryption, so it gets mode 0600 instead of 0644.
  if (!WritePem(files.serverKey, 0600, [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
      }))
    return fail("cannot write server.key");
  // out is written only after all three files succeed, so it is left untouched on any failure.
  if (out) *out = files;
  return true;
}

}  // namespace tiklo::sim
