#pragma once
// The TLS side of the listener: server context, certificate and key from the
// installation's files, and a socket BIO that never raises SIGPIPE.
#include <openssl/ssl.h>

#include <string>

#include "agent/gateway/GatewaySettings.h"

namespace tiklo::gateway {

struct TlsMaterial {
  std::string cert;        // PEM or DER
  std::string key;         // PEM (encrypted with the pass phrase) or DER
  std::string passPhrase;  // never logged
};

// nullptr on failure (logged).
SSL_CTX* CreateServerContext(TlsFloor minimum);
// Reads the three files of the settings; false (logged) when one cannot be read.
bool ReadTlsMaterial(const GatewaySettings& settings, TlsMaterial* out);
// Installs certificate and key into the context and checks that they match.
bool LoadCertificates(SSL_CTX* ctx, const TlsMaterial& material);
// A BIO on a non-blocking socket; writes use MSG_NOSIGNAL. The BIO does not own the socket.
BIO* NewSocketBio(int fd);
// The text of the OpenSSL error queue (emptied).
std::string TlsErrorText();

}  // namespace tiklo::gateway
