#!/usr/bin/env bash
# Runs the log-handler example and README's first example against a stand-in service with the demo
# configuration. Usage: run_examples.sh <stand-in-service> <config> <log example> <README>
#   <include folder> <library folder> [C flags of the build]
set -euo pipefail
service_bin=$1 config=$2 log_example=$3 readme=$4 include_dir=$5 lib_dir=$6 cflags=${7-}
work=$(mktemp -d)
export HOME=${work} XDG_DATA_HOME=${work}/data TMPDIR=${work}
"${service_bin}" --port 0 --config "${config}" >"${work}/service.log" 2>&1 &
service=$!
trap 'kill ${service} 2>/dev/null || true; wait ${service} 2>/dev/null || true; rm -rf "${work}"' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "${work}/service.log" && break
  sleep 0.05
done
url=$(grep -o 'http://[^ ]*' "${work}/service.log" | head -n 1)
[ -n "${url}" ] || { echo "the stand-in service did not start"; cat "${work}/service.log"; exit 1; }
fail() { echo "$1"; echo "--- standard output:"; cat "${work}/out"; echo "--- standard error:"; cat "${work}/err"; exit 1; }

# The log handler: the lines reach the application's logger (standard error here) and standard
# output holds only the example's own lines.
(cd "${work}" && timeout 60 "${log_example}" "${url}" >"${work}/out" 2>"${work}/err") || fail "the log example failed"
grep -qE '^\[my-app\] info  \[[0-9-]+ [0-9:.]+\] \[INFORMATION\] Quenvira: SDK initialized\. Endpoint: ' "${work}/err" \
  || fail "no Information line in the application's logger"
grep -qE '^\[my-app\] debug \[.*\] \[DEBUG      \] Quenvira: SDK settings applied\.' "${work}/err" \
  || fail "no Debug line with logLevel Debug"
grep -qE '^\[[0-9]{4}-' "${work}/out" && fail "a console line reached standard output"
grep -qF '"balance":100.00' "${work}/out" || fail "no balance read"
echo "log handler example: $(grep -c '^\[my-app\]' "${work}/err") lines routed"

# README's first example, as printed but for the stand-in's port.
awk '/^## A short example/{found=1} found && /^```c$/{code=1; next} code && /^```$/{exit} code{print}' \
  "${readme}" >"${work}/readme_example.c"
grep -q 'qv_client_create' "${work}/readme_example.c" || { echo "README has no C example"; exit 1; }
printed_url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/api' "${work}/readme_example.c" | head -n 1)
[ -n "${printed_url}" ] || { echo "README's example names no loopback endpoint"; exit 1; }
sed -i "s|${printed_url}|${url}|" "${work}/readme_example.c"
# shellcheck disable=SC2086  # the build's flags, one word each
cc ${cflags} -std=c11 -Wall -Werror "${work}/readme_example.c" -I"${include_dir}" -L"${lib_dir}" -lquenvira \
  -Wl,-rpath,"${lib_dir}" -o "${work}/readme_example"
(cd "${work}" && timeout 60 "${work}/readme_example" >"${work}/out" 2>"${work}/err") || fail "README's example failed"
# Each reply is what the comment beside it promises.
grep -qxF '{"ok":true,"handle":1}' "${work}/out" || fail "README's example: no handle 1"
grep -qF '{"ok":true,"result":{"success":true,' "${work}/out" || fail "README's example: the debit failed"
grep -qF '"balance":95.00' "${work}/out" || fail "README's example: the balance is not 95.00"
echo "README example: as printed"
