#!/usr/bin/env bash
# Runs a binding's tests against a stand-in service on a free loopback port, in a scratch home of
# its own. Usage: run_with_stand_in.sh <stand-in-service> <config> <library> <command...>
# The command gets QUENVIRA_LIBRARY (the library's file) and QUENVIRA_TEST_ENDPOINT (the service).
set -euo pipefail
service_bin=$1 config=$2 library=$3
shift 3
work=$(mktemp -d)
export HOME=${work} XDG_DATA_HOME=${work}/data TMPDIR=${work}
"${service_bin}" --port 0 --config "${config}" >"${work}/service.log" 2>&1 &
service=$!
trap 'kill ${service} 2>/dev/null || true; wait ${service} 2>/dev/null || true; rm -rf "${work}"' EXIT
for _ in $(seq 1 200); do
  grep -q 'listening on' "${work}/service.log" && break
  sleep 0.05
done
url=$(grep -o 'http://[^ ]*' "${work}/service.log" | head -n 1)
[ -n "${url}" ] || { echo "the stand-in service did not start"; cat "${work}/service.log"; exit 1; }
export QUENVIRA_LIBRARY=${library} QUENVIRA_TEST_ENDPOINT=${url}
"$@"
