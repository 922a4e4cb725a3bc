/*
 * Builds the TLS server side of the listener. CreateServerContext makes an SSL_CTX with a minimum
 * protocol version. ReadTlsMaterial reads the certificate, key and optional pass phrase bytes from
 * the settings' files. LoadCertificates then parses them from memory, choosing PEM or DER by a
 * leading "-----BEGIN " text, and installs them after checking that key and certificate match.
 * NewSocketBio wraps a socket descriptor in a custom BIO whose callbacks call send and recv
 * directly, and TlsErrorText drains the OpenSSL error queue into log text.
 */
#include "agent/gateway/TlsContext.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/IniFile.h"
#include "common/SimpleLog.h"

namespace tiklo::gateway {

namespace {

// Prefix checked at the start of the certificate and key bytes to tell PEM from DER.
constexpr std::string_view kPemStart = "-----BEGIN ";

// OpenSSL pass phrase callback: userdata is the const std::string holding the phrase; it copies at
// most size bytes into buf and returns the count, or returns 0 on null userdata or non-positive
// size so no phrase is supplied.
int PassPhraseCallback(char* buf, int size, int /*rwflag*/, void* userdata) {
  const std::string* pass = static_cast<const std::string*>(userdata);
  if (!pass || size <= 0) return 0;
  // Example: a 10-byte phrase with size 1024 copies 10 bytes; no terminator is written because the
  // return value carries the length.
  int n = static_cast<int>(std::min<size_t>(pass->size(), static_cast<size_t>(size)));
  std::memcpy(buf, pass->data(), static_cast<size_t>(n));
  return n;
}

int SocketWrite(BIO* bio, const char* data, int len) {
  // The descriptor is kept as an integer inside the BIO's data pointer by NewSocketBio, so it is
  // cast back through intptr_t rather than dereferenced.
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  // Flags are cleared first so a retry state from an earlier call cannot leak into this result; on
  // a would-block or interrupted errno the retry flag makes OpenSSL report a retry instead of a
  // fatal error.
  BIO_clear_retry_flags(bio);
  // MSG_NOSIGNAL makes a write to a peer-closed socket return -1 with EPIPE instead of raising
  // SIGPIPE.
  ssize_t n = ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int len) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  // A 0 return, the peer's orderly shutdown, is passed through unchanged.
  ssize_t n = ::recv(fd, data, static_cast<size_t>(len), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// puts has no length argument, so the length comes from strlen.
int SocketPuts(BIO* bio, const char* text) { return SocketWrite(bio, text, static_cast<int>(std::strlen(text))); }

// Only flush is answered as handled, since nothing is buffered; every other control command
// returns 0.
long SocketCtrl(BIO* /*bio*/, int cmd, long /*num*/, void* /*ptr*/) {
  switch (cmd) {
    case BIO_CTRL_FLUSH: return 1;
    default: return 0;
  }
}

// BIO_read and BIO_write reject a BIO that is not marked initialized, so creation marks it at
// once.
int SocketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  // Function-local static: the method table is built once on first use, under the language's
  // thread-safe static initialization, shared by every socket BIO and never freed.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tiklo socket");
    BIO_meth_set_write(m, SocketWrite);
    BIO_meth_set_read(m, SocketRead);
    BIO_meth_set_puts(m, SocketPuts);
    BIO_meth_set_ctrl(m, SocketCtrl);
    BIO_meth_set_create(m, SocketCreate);
    return m;
  }();
  return method;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

bool StartsWithPem(const std::string& text) { return text.compare(0, kPemStart.size(), kPemStart) == 0; }

}  // namespace

// Pops every queued error, so the queue is empty afterwards; entries are joined with "; " and the
// result is empty when nothing was queued.
std::string TlsErrorText() {
  std::string out;
  unsigned long e;
  char buf[256];
  while ((e = ERR_get_error()) != 0) {
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

// Returns nullptr when BIO_new fails; the descriptor must stay open while the BIO is used because
// each read and write goes straight to it.
BIO* NewSocketBio(int fd) {
  BIO* bio = BIO_new(SocketMethod());
  if (bio) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  return bio;
}

SSL_CTX* CreateServerContext(TlsFloor minimum) {
  // Loads the error strings so TlsErrorText yields readable messages rather than bare codes.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) {
    TLOG(LOG_ERROR, "[CreateServerContext] %s", TlsErrorText().c_str());
    return nullptr;
  }
  // TLS 1.2 stays the floor if the enum holds a value outside the four cases.
  int version = TLS1_2_VERSION;
  switch (minimum) {
    case TlsFloor::Tls10: version = TLS1_VERSION; break;
    case TlsFloor::Tls11: version = TLS1_1_VERSION; break;
    case TlsFloor::Tls12: version = TLS1_2_VERSION; break;
    case TlsFloor::Tls13: version = TLS1_3_VERSION; break;
  }
  bool ok = SSL_CTX_set_min_proto_version(ctx, version) == 1;
  // Only floors 1.0 and 1.1 drop the cipher list to security level 0; higher floors keep the
  // library default.
  if (ok && (minimum == TlsFloor::Tls10 || minimum == TlsFloor::Tls11)) {
    // The old protocols only handshake at security level 0.
    ok = SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0") == 1;
  }
  if (!ok) {
    TLOG(LOG_ERROR, "[CreateServerContext] TLS %s: %s", TlsFloorName(minimum), TlsErrorText().c_str());
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // With AUTO_RETRY, SSL_read and SSL_write retry internally after handling non-application
  // records instead of returning a retry request for them.
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  return ctx;
}

// out is written only after all three files are read, so it stays unchanged on any failure; an
// empty pass phrase path leaves the phrase empty.
bool ReadTlsMaterial(const GatewaySettings& settings, TlsMaterial* out) {
  auto cert = ini::ReadFileBytes(settings.certFile);
  if (!cert) {
    TLOG(LOG_ERROR, "[LoadCertificates] 인증서 읽기 비정상");
    TLOG(LOG_ERROR, "[LoadCertificates] cannot read %s", settings.certFile.c_str());
    return false;
  }
  auto key = ini::ReadFileBytes(settings.keyFile);
  if (!key) {
    TLOG(LOG_ERROR, "[LoadCertificates] 개인키 읽기 비정상");
    TLOG(LOG_ERROR, "[LoadCertificates] cannot read %s", settings.keyFile.c_str());
    return false;
  }
  std::string pass;
  if (!settings.passPhraseFile.empty()) {
    auto bytes = ini::ReadFileBytes(settings.passPhraseFile);
    if (!bytes) {
      TLOG(LOG_ERROR, "[LoadCertificates] 개인키 읽기 비정상");
      TLOG(LOG_ERROR, "[LoadCertificates] cannot read the pass phrase file %s", settings.passPhraseFile.c_str());
      return false;
    }
    struct stat st {};
    // Only a warning: a mode with any group or other bits is logged and loading continues, and a
    // failed stat skips the check. Example: mode 0644 masks to 044, so the warning prints 644.
    if (::stat(settings.passPhraseFile.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      TLOG(LOG_WARN, "[LoadCertificates] pass phrase file %s has mode %03o; it should be 0600",
           settings.passPhraseFile.c_str(), static_cast<unsigned>(st.st_mode & 0777));
    pass = std::move(*bytes);
    while (!pass.empty() && (pass.back() == '\n' || pass.back() == '\r')) pass.pop_back();
  }
  out->cert = std::move(*cert);
  out->key = std::move(*key);
  out->passPhrase = std::move(pass);
  return true;
}

bool LoadCertificates(SSL_CTX* ctx, const TlsMaterial& material) {
  // Starts from an empty error queue; on failure the entries this load adds stay queued for the
  // caller, and on success the queue is cleared again at the end.
  ERR_clear_error();
  std::unique_ptr<BIO, BioFree> certBio(BIO_new_mem_buf(material.cert.data(), static_cast<int>(material.cert.size())));
  std::unique_ptr<X509, X509Free> cert(StartsWithPem(material.cert)
                                           ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr)
                                           : d2i_X509_bio(certBio.get(), nullptr));
  if (!cert) {
    TLOG(LOG_ERROR, "[LoadCertificates] 인증서 읽기 비정상");
    return false;
  }
  if (SSL_CTX_use_certificate(ctx, cert.get()) != 1) {
    TLOG(LOG_ERROR, "[LoadCertificates] 인증서 비정상로드");
    return false;
  }
  std::unique_ptr<BIO, BioFree> keyBio(BIO_new_mem_buf(material.key.data(), static_cast<int>(material.key.size())));
  // The PEM and PKCS#8 readers take the callback data as void*, so const is cast away;
  // PassPhraseCallback only reads it.
  void* pass = const_cast<std::string*>(&material.passPhrase);
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  // A PEM key goes through the callback whether encrypted or not; DER with a pass phrase is read
  // as encrypted PKCS#8; DER without one is read as a plain DER private key.
  if (StartsWithPem(material.key))
    key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, PassPhraseCallback, pass));
  else if (!material.passPhrase.empty())
    key.reset(d2i_PKCS8PrivateKey_bio(keyBio.get(), nullptr, PassPhraseCallback, pass));
  else
    key.reset(d2i_PrivateKey_bio(keyBio.get(), nullptr));
  if (!key) {
    TLOG(LOG_ERROR, "[LoadCertificates] 개인키 읽기 비정상");
    return false;
  }
  // The pair is checked before installation so a mismatched key never enters the context; the
  // context check after installation repeats it against the context's own certificate.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    TLOG(LOG_ERROR, "[LoadCertificates] Private key does not match the public certificate.");
    return false;
  }
  if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
    TLOG(LOG_ERROR, "[LoadCertificates] 개인키 비정상로드");
    return false;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    TLOG(LOG_ERROR, "[LoadCertificates] Private key does not match the public certificate.");
    return false;
  }
  ERR_clear_error();
  TLOG(LOG_INFO, "[LoadCertificates] SSL 인증서 로드 성공!!");
  return true;
}

}  // namespace tiklo::gateway
