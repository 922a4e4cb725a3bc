#pragma once
// A throw-away test PKI for the simulator: a CA and a server certificate
// signed by it, written to a folder so that clients can trust the CA.
#include <string>
#include <vector>

namespace tiklo::sim {

struct PkiFiles {
  std::string caCert;      // <folder>/ca.pem
  std::string serverCert;  // <folder>/server.pem
  std::string serverKey;   // <folder>/server.key (mode 0600)
};

// Names of the server certificate: IP addresses become IP entries, anything
// else DNS entries of its subjectAltName.
inline const std::vector<std::string> kDefaultCertHosts = {"127.0.0.1", "localhost"};

// Creates the folder when missing and writes fresh keys and certificates
// (EC P-256, SHA-256). False with a reason in `error` on failure.
bool GenerateTestPki(const std::string& folder, const std::vector<std::string>& hostNames, PkiFiles* out,
                     std::string* error);

}  // namespace tiklo::sim
