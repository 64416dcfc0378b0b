#!/usr/bin/env bash
# Runs the C++ example built against the installed copy with a stand-in service on a free loopback
# port and checks what it printed. Usage: run_cpp_example.sh <stand-in-service> <config> <example>
set -euo pipefail
service_bin=$1 config=$2 example=$3
. "$(dirname "${BASH_SOURCE[0]}")/../support/stand_in.sh"
start_stand_in "${service_bin}" "${config}" --print-requests
out=$(cd "${work}" && timeout 60 "${example}" "${url}")
echo "${out}"
expect() {
  grep -qF -- "$1" <<<"${out}" || { echo "missing from the output: $1"; exit 1; }
}
expect 'create client  [ok]'
expect '"accepted":2'
expect '"idempotentReplay":true'
expect '"balance":95.00'
expect '[failed: InvalidArgument]'
expect 'message: feature and operationId are required, and quantity must be at least 1.'
expect 'dispose  [ok]'
expect 'message: No client with handle 0.'
# What the service received, as it prints it when stopped: every request names the library.
kill "${service}"
wait "${service}" || true
requests=$(grep -c '^User-Agent: quenvira-native/[0-9.]* (Linux; [A-Za-z0-9_]*)$' "${work}/service.log" || true)
[ "${requests}" -eq 5 ] || { echo "expected 5 requests with the User-Agent:"; cat "${work}/service.log"; exit 1; }
