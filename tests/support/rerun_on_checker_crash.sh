#!/usr/bin/env bash
# Runs a test program once more when the leak checker itself crashed at its exit ("LeakSanitizer
# has encountered a fatal error": its tracer faulted while it stopped the program's threads, after
# every test had run), which a loaded machine shows now and then. A failed test and a reported leak
# are never run again: their status is the program's.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
for attempt in 1 2; do
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || ! grep -q "LeakSanitizer has encountered a fatal error" "$log"; then
    exit "$status"
  fi
  echo "== the leak checker crashed at the program's exit (attempt $attempt): the program runs again"
done
exit "$status"
