#!/bin/sh
# compare_replies.sh LINUX_PROGRAM "WINDOWS_COMMAND" STAND_IN CONFIG WORK_DIR
# Runs the reply cases through each build against a fresh stand-in service of its own and
# compares the replies line by line, with time stamps masked. Exits 77 without the Linux build.
set -eu
linux=$1 windows=$2 stand_in=$3 config=$4 work=$5
[ -x "$linux" ] || { echo "no Linux build at $linux: nothing to compare with"; exit 77; }
mkdir -p "$work"
run() { # NAME COMMAND...
  name=$1; shift
  # A fresh file: the old one's address would be read before the new service writes its own.
  rm -f "$work/$name.service"
  : >"$work/$name.service"
  "$stand_in" --port 0 --config "$config" >>"$work/$name.service" 2>&1 &
  service=$!
  i=0
  until grep -q 'listening on' "$work/$name.service"; do
    i=$((i + 1)); [ $i -le 100 ] || { kill $service; echo "no stand-in"; exit 1; }
    sleep 0.05
  done
  url=$(grep -o 'http://[^ ]*' "$work/$name.service" | head -n 1)
  status=0
  # shellcheck disable=SC2086
  $@ "$url" >"$work/$name.raw" || status=$?
  kill $service; wait $service 2>/dev/null || true
  # Time stamps and the service's port differ from run to run.
  sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+(Z|[+-][0-9]{2}:[0-9]{2})?/<time>/g' \
         -e 's/127\.0\.0\.1:[0-9]+/127.0.0.1:<port>/g' -e 's/\r$//' "$work/$name.raw" >"$work/$name.txt"
  [ $status -eq 0 ] || { echo "$name: the cases failed ($status)"; cat "$work/$name.raw"; exit 1; }
}
run linux "$linux"
# shellcheck disable=SC2086
run windows $windows
cases=$(wc -l <"$work/linux.txt")
if diff -u "$work/linux.txt" "$work/windows.txt" >"$work/diff.txt"; then
  echo "$cases replies, identical through libquenvira.so and quenvira.dll (time stamps masked)"
else
  echo "replies differ:"; cat "$work/diff.txt"; exit 1
fi
