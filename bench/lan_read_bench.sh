#!/usr/bin/env bash
# Whole-program benchmark of `mgrctl lan read` at the real protocol timing
# against a simulated module (devsim) that answers at once. The protocol floor
# is the reading's own pauses: 500 ms before the login and 100 ms after every
# answered command (the login and 26 queries, 25 with --no-la), plus the
# connection. Reports the wall time of several runs against it.
#
#   bench/lan_read_bench.sh [BUILD_DIR] [RUNS]
#
# Runs itself inside private network and mount namespaces: nothing leaves them.
set -euo pipefail
build=${1:-build/default}
runs=${2:-5}
build=$(cd "$build" && pwd)

if [ -z "${LAN_BENCH_INNER:-}" ]; then
    ns=(unshare -n -m --propagation private)
    [ "$(id -u)" -eq 0 ] || ns=(unshare -rn -m --propagation private)
    LAN_BENCH_INNER=1 exec "${ns[@]}" -- "$0" "$build" "$runs"
fi

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; ip netns del fleet 2>/dev/null || true; rm -rf "$work"' EXIT
mount -t tmpfs none /run 2>/dev/null || true
ip link set lo up
ip netns add fleet
ip link add name h0 type veth peer name d0
ip link set d0 netns fleet
ip addr add 198.51.100.1/24 dev h0
ip link set h0 up
ip -n fleet link set lo up
# The module's MAC is the link's: the reading plants an ARP entry for it.
ip -n fleet link set d0 address 00:90:e8:00:00:40
ip -n fleet addr add 198.51.100.40/24 dev d0
ip -n fleet link set d0 up
cat >"$work/fleet.json" <<JSON
{"devices": [{"netns": "fleet", "address": "198.51.100.40", "kind": "lan",
              "mac": "00:90:E8:00:00:40", "name": "Bench", "modelCode": "0A42"}]}
JSON
"$build/devsim/devsim" --fleet "$work/fleet.json" >"$work/devsim.log" 2>&1 &
for _ in $(seq 50); do grep -q serving "$work/devsim.log" && break; sleep 0.1; done

floor=$(awk 'BEGIN { print 0.5 + 27 * 0.1 }')
for i in $(seq 1 "$runs"); do
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/rss" "$build/apps/mgrctl/mgrctl" lan read \
        --ip 198.51.100.40 --mac 00:90:E8:00:00:40 --json >"$work/out.json"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v f="$floor" -v rss="$(cat "$work/rss")" -v i="$i" 'BEGIN {
        w = e - s; printf "run %d: wall %.3f s (floor %.1f s, %+.2f%%), peak RSS %.1f MB\n",
                          i, w, f, (w - f) / f * 100, rss / 1024 }'
done
grep -q '"BN": "Bench"' "$work/out.json" && echo "read back: BN = Bench"
