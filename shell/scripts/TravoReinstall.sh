#!/bin/sh
# Started by Travo as it exits after an update was downloaded (from a copy in
# the user's runtime folder, since the installer may replace the program
# folder): waits until that process has ended, then runs the installer.
#   $1  the folder that holds the installer
#   $2  the installer's file name
#   $3  the process id of the exiting Travo (nothing to wait for when absent)
# An installer ending in ".sh" runs under /bin/sh; any other is made
# executable and run. The installer starts Travo again when it is done.
installer="$1/$2"
pid=$3
if [ -n "$pid" ]; then
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "TravoReinstall.sh: Travo (process $pid) did not end; nothing installed" >&2
      exit 1
    fi
    sleep 0.1
  done
fi
if [ ! -f "$installer" ]; then
  echo "TravoReinstall.sh: no installer at $installer" >&2
  exit 1
fi
cd "$1" || exit 1
case "$installer" in
  *.sh) exec /bin/sh "$installer" ;;
  *)
    chmod u+x "$installer" 2>/dev/null
    exec "$installer"
    ;;
esac
