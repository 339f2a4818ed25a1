#!/usr/bin/env bash
# Whole-program benchmark of `mgrctl fw upgrade` against a simulated LAN
# module whose serial loader (devsim, on a pty) answers at once. A 64 KiB
# image is 512 XMODEM blocks; the sender pauses 100 ms after every block write
# (51.2 s) and the loader exchange collects input three times for 2 s (the
# menu, "Downloading", the end), so the floor is 57.2 s (a pty has no line
# time). Reports the wall time of each run against it.
#
#   bench/fw_upgrade_bench.sh [BUILD_DIR] [RUNS]
#
# Runs itself inside private network and mount namespaces like the others.
set -euo pipefail
build=${1:-build/default}
runs=${2:-3}
build=$(cd "$build" && pwd)

. "$(dirname "$0")/lib.sh"
bench_private "$build" "$runs"
work=$bench_work

ip -n fleet link set d0 address 00:90:e8:00:00:40
ip -n fleet addr add 198.51.100.40/24 dev d0
cat >"$work/fleet.json" <<JSON
{"devices": [{"netns": "fleet", "address": "198.51.100.40", "kind": "lan",
              "mac": "00:90:E8:00:00:40", "name": "Bench", "modelCode": "0A42"}]}
JSON
"$build/devsim/devsim" --fleet "$work/fleet.json" --serial-root "$work/tree" \
    >"$bench_work/devsim.log" 2>&1 &
for _ in $(seq 50); do grep -q serving "$bench_work/devsim.log" && break; sleep 0.1; done
export PRINTERMGR_DEV="$work/tree/dev"

python3 -c "
import os, sys
sys.stdout.buffer.write(bytes([0x55, 0xAA, 0xF1]) + os.urandom(65536 - 3))" >"$work/fw.aff"
floor=57.2
for i in $(seq 1 "$runs"); do
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/rss" "$build/apps/mgrctl/mgrctl" fw upgrade \
        --ip 198.51.100.40 --mac 00:90:E8:00:00:40 --port COM1 --file "$work/fw.aff" \
        >"$work/out.txt" 2>&1
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v f="$floor" -v rss="$(cat "$work/rss")" -v i="$i" 'BEGIN {
        w = e - s; printf "run %d: wall %.3f s (floor %.1f s, %+.2f%%), peak RSS %.1f MB\n",
                          i, w, f, (w - f) / f * 100, rss / 1024 }'
done
grep -q "Upgrade firmware OK" "$work/out.txt" && echo "last run: Upgrade firmware OK"
