#!/bin/sh
# Runs a command in a private network namespace with only loopback up, so
# that the viewer server's 0.0.0.0 is reachable from this machine alone and
# its ports are free. Root (CI) gets a plain network namespace; anyone else
# a user namespace around it. Without one the command fails: these tests
# never touch the machine's own network.
set -eu
if [ "${TARNIS_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then
  flags=-n
else
  flags=-rn
fi
TARNIS_IN_NETNS=1 exec unshare $flags sh -c 'ip link set lo up && exec "$@"' run_netns "$@"
