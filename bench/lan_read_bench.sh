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

. "$(dirname "$0")/lib.sh"
bench_private "$build" "$runs"
work=$bench_work

# The module's MAC is the link's: the reading plants an ARP entry for it.
ip -n fleet link set d0 address 00:90:e8:00:00:40
ip -n fleet addr add 198.51.100.40/24 dev d0
cat >"$work/fleet.json" <<JSON
{"devices": [{"netns": "fleet", "address": "198.51.100.40", "kind": "lan",
              "mac": "00:90:E8:00:00:40", "name": "Bench", "modelCode": "0A42"}]}
JSON
bench_devsim "$work/fleet.json"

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
