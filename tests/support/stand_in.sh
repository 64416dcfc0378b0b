# Sourced by the test scripts that drive a program against a stand-in service: makes a scratch home
# (${work}, removed at exit), starts the service on a free loopback port and sets ${url}.
# Usage: start_stand_in <stand-in-service> <config> [more options of the service]
start_stand_in() {
  local service_bin=$1 config=$2
  shift 2
  work=$(mktemp -d)
  export HOME=${work} XDG_DATA_HOME=${work}/data TMPDIR=${work}
  "${service_bin}" --port 0 --config "${config}" "$@" >"${work}/service.log" 2>&1 &
  service=$!
  trap 'kill ${service} 2>/dev/null || true; wait ${service} 2>/dev/null || true; rm -rf "${work}"' EXIT
  for _ in $(seq 1 200); do
    grep -q 'listening on' "${work}/service.log" && break
    sleep 0.05
  done
  url=$(grep -o 'http://[^ ]*' "${work}/service.log" | head -n 1)
  [ -n "${url}" ] || { echo "the stand-in service did not start"; cat "${work}/service.log"; exit 1; }
}
