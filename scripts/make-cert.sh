#!/usr/bin/env bash
# Makes the key material of one installation's POS listener: a self-signed
# certificate for 127.0.0.1 (with the address in subjectAltName, which is what
# browsers check), its RSA key encrypted in traditional PEM with AES-256-CBC,
# and a random pass phrase. Files go to <install folder>/Cert; existing files
# are never replaced.
#
#   scripts/make-cert.sh [install folder] [days]
set -euo pipefail

INSTALL_DIR=${1:-${TIKLO_HOME:-.}}
DAYS=${2:-3650}
CERT_DIR="$INSTALL_DIR/Cert"
CERT="$CERT_DIR/tiklo-cert.pem"
KEY="$CERT_DIR/tiklo-key.pem"
PASS="$CERT_DIR/tiklo-pass.txt"

for f in "$CERT" "$KEY" "$PASS"; do
  if [ -e "$f" ]; then
    echo "make-cert: $f exists; remove the three files of $CERT_DIR to make new ones" >&2
    exit 1
  fi
done

umask 077
mkdir -p "$CERT_DIR"
CONF=$(mktemp)
trap 'rm -f "$CONF"' EXIT
cat >"$CONF" <<'CNF'
[req]
distinguished_name = dn
x509_extensions = ext
prompt = no
[dn]
CN = 127.0.0.1
[ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
subjectKeyIdentifier = hash
CNF

# 32 random characters; the file is the only place the pass phrase lives.
openssl rand -base64 48 | tr -dc 'A-Za-z0-9' | head -c 32 >"$PASS"
echo >>"$PASS"
chmod 600 "$PASS"
openssl genrsa -traditional -aes256 -passout "file:$PASS" -out "$KEY" 2048 2>/dev/null
chmod 600 "$KEY"
openssl req -new -x509 -config "$CONF" -key "$KEY" -passin "file:$PASS" -sha256 -days "$DAYS" -out "$CERT"
chmod 644 "$CERT"

echo "make-cert: certificate $CERT"
openssl x509 -in "$CERT" -noout -subject -enddate -fingerprint -sha256
echo "make-cert: give $CERT to the POS programs and browsers that must trust this listener"
