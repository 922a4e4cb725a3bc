#!/usr/bin/env bash
# Starts a laid-out installation on its embedded defaults, with the local
# simulators in place of the payment server and the card reader:
#   <install>/demo.sh
# The agent runs in the foreground; Ctrl+C ends it and the simulators.
set -euo pipefail
HOME_DIR=$(cd "$(dirname "$0")" && pwd)
export TIKLO_HOME="$HOME_DIR"
RUN="$HOME_DIR/Run"
mkdir -p "$RUN"

# The listener's certificate, key and pass phrase of this installation.
if [ ! -f "$HOME_DIR/Cert/tiklo-cert.pem" ]; then
  "$HOME_DIR/make-cert.sh" "$HOME_DIR" >/dev/null
fi

# Adds KEY=VALUE to [COMMON] of the environment file unless the key is set.
set_common_default() {
  local key=$1 value=$2 file="$HOME_DIR/TIKLO_ENV.ini"
  grep -qi "^[[:space:]]*$key[[:space:]]*=" "$file" 2>/dev/null && return 0
  if grep -qi '^\[COMMON\]' "$file" 2>/dev/null; then
    awk -v line="$key=$value" '{print} tolower($0) ~ /^\[common\]/ {print line}' "$file" >"$file.tmp" && mv "$file.tmp" "$file"
  else
    printf '[COMMON]\r\n%s=%s\r\n' "$key" "$value" >>"$file"
  fi
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# Payment server simulator; the agent trusts its CA through SERVER_CA_FILE (SimCA/ca.pem).
rm -f "$HOME_DIR/SimCA/ca.pem"
"$HOME_DIR/sim/tiklo-sim-payserver" --cert-dir "$HOME_DIR/SimCA" --journal "$RUN/payserver.jsonl" \
  >"$RUN/payserver.out" 2>&1 &
pids+=($!)

# Card reader simulator on a pseudo-terminal; cards are presented through its control socket.
"$HOME_DIR/sim/tiklo-sim-reader" --family V1.0S --link "$RUN/reader-tty" --control "$RUN/reader.sock" \
  --log "$RUN/reader-frames.log" >"$RUN/reader.out" 2>&1 &
pids+=($!)
set_common_default DONGLE_PORTS "$RUN/reader-tty"

for _ in $(seq 1 100); do
  [ -f "$HOME_DIR/SimCA/ca.pem" ] && [ -e "$RUN/reader-tty" ] && break
  sleep 0.1
done

cat <<EOT
Tiklo agent starting in $HOME_DIR (log: $HOME_DIR/Log/TikLoLog).
Ask it from another terminal, as a POS does:
  $HOME_DIR/tiklo-pos --cafile $HOME_DIR/Cert/tiklo-cert.pem --json '{"Cmd":"Status","TikloTRID":"T1","TikloMode":"EXE"}'
EOT
"$HOME_DIR/Tiklo" "$@" &
agent=$!
pids+=($agent)
wait "$agent"
