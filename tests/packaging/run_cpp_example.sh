#!/usr/bin/env bash
# Runs the C++ example built against the installed copy with a stand-in service on a free loopback
# port and checks what it printed. Usage: run_cpp_example.sh <stand-in-service> <config> <example>
set -euo pipefail
service_bin=$1 config=$2 example=$3
work=$(mktemp -d)
export HOME=${work} XDG_DATA_HOME=${work}/data TMPDIR=${work}
"${service_bin}" --port 0 --config "${config}" --print-requests >"${work}/service.log" 2>&1 &
service=$!
trap 'kill ${service} 2>/dev/null || true; wait ${service} 2>/dev/null || true; rm -rf "${work}"' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "${work}/service.log" && break
  sleep 0.05
done
url=$(grep -o 'http://[^ ]*' "${work}/service.log" | head -n 1)
[ -n "${url}" ] || { echo "the stand-in service did not start"; cat "${work}/service.log"; exit 1; }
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
