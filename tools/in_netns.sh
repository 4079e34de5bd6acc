#!/usr/bin/env bash
# Runs a command as root inside a fresh network namespace whose only interface is loopback,
# so a capture test sees nothing but the traffic it makes itself. Exit 77 (skip) when not root.
set -u
if [ "$(id -u)" != 0 ]; then
  echo "in_netns: needs root for a private network namespace; skipped" >&2
  exit 77
fi
exec unshare -n -- bash -c 'ip link set lo up && exec "$@"' in_netns "$@"
