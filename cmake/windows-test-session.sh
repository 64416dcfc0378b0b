#!/bin/sh
# windows-test-session.sh start|stop WINE_RUN CONTROL_PROGRAM ADDRESS_FILE
# Brackets a run of the Windows tests: a Wine server (with Wine's own services) that stays up
# between test programs, and the native stand-in's control endpoint (its address in ADDRESS_FILE).
# Both are detached from CTest, which ends whatever a test leaves in its process group; the
# control endpoint also stops by itself after ten idle minutes.
set -eu
action=$1 wine_run=$2 program=$3 file=$4
case "$action" in
start)
  "$wine_run" --start-session
  "$program" --shutdown "$file" >/dev/null 2>&1 || true
  rm -f "$file"
  setsid "$program" --url-file "$file" --idle-exit 600 </dev/null >"$file.log" 2>&1 &
  i=0
  while [ ! -s "$file" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ]; then
      echo "stand-in-control did not start:"; cat "$file.log"; exit 1
    fi
    sleep 0.1
  done
  echo "stand-in control at $(cat "$file")"
  ;;
stop)
  status=0
  "$program" --shutdown "$file" || status=1
  "$wine_run" --end-session || status=1
  exit $status
  ;;
*)
  echo "usage: $0 start|stop WINE_RUN CONTROL_PROGRAM ADDRESS_FILE" >&2; exit 2
  ;;
esac
