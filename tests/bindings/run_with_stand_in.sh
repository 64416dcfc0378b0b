#!/usr/bin/env bash
# Runs a binding's tests against a stand-in service on a free loopback port, in a scratch home of
# its own. Usage: run_with_stand_in.sh <stand-in-service> <config> <library> <command...>
# The command gets QUENVIRA_LIBRARY (the library's file) and QUENVIRA_TEST_ENDPOINT (the service).
set -euo pipefail
service_bin=$1 config=$2 library=$3
shift 3
. "$(dirname "${BASH_SOURCE[0]}")/../support/stand_in.sh"
start_stand_in "${service_bin}" "${config}"
export QUENVIRA_LIBRARY=${library} QUENVIRA_TEST_ENDPOINT=${url}
"$@"
