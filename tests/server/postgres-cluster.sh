#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the server's tests:
#   postgres-cluster.sh start STATE   starts one in a scratch folder, writes its folder to STATE/cluster
#   postgres-cluster.sh stop STATE    stops it and removes the scratch folder
# The cluster listens on a Unix socket in its scratch folder only. PostgreSQL refuses to run as
# root, so as root it runs as the postgres user, which owns the scratch folder.
# Without PostgreSQL installed, start writes nothing and the tests that need it are skipped.
set -euo pipefail
action=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_cluster() {
  [ -f "$state/cluster" ] || return 0
  local dir
  dir=$(cat "$state/cluster")
  if [ -n "$bin" ] && [ -d "$dir/data" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case $dir in /tmp/veltran-pg.*) rm -rf "$dir" ;; esac
  rm -f "$state/cluster"
}

case $action in
start)
  stop_cluster
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): its tests are skipped"
    exit 0
  fi
  dir=$(mktemp -d /tmp/veltran-pg.XXXXXX)
  chmod 755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  as_owner "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log"; exit 1; }
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=300" start >/dev/null ||
    { cat "$dir/server.log"; exit 1; }
  echo "$dir" >"$state/cluster"
  echo "PostgreSQL cluster on the socket in $dir"
  ;;
stop)
  stop_cluster
  ;;
*)
  echo "usage: postgres-cluster.sh start|stop STATE" >&2
  exit 2
  ;;
esac
