#!/bin/sh
# Runs a test command in a network namespace of its own with only its loopback up, so that
# suites whose programs bind the fixed loopback ports (the video proxy's 1422, the sign-in's
# 1421) run side by side instead of one after another. A user other than root gets the
# namespace through a user namespace of his own.
set -e
if [ "$(id -u)" -eq 0 ]; then own="-n"; else own="-rn"; fi
exec unshare $own sh -c 'ip link set lo up && exec "$@"' own_network "$@"
