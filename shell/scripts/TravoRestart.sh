#!/bin/sh
# Started by Travo as it exits after a change that takes effect at the next
# start: waits until that process has ended, then starts the program of this
# folder again, in this folder, with the environment it was given.
#   $1  the process id of the exiting Travo (nothing to wait for when absent)
# Gives up after a minute when the old process does not end.
folder=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd) || exit 1
pid=$1
if [ -n "$pid" ]; then
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "TravoRestart.sh: Travo (process $pid) did not end; not restarted" >&2
      exit 1
    fi
    sleep 0.1
  done
fi
cd "$folder" || exit 1
exec "$folder/travo"
