#!/usr/bin/env bash
# Whole-program benchmark of `mgrctl discover` at the real protocol timing:
# one host interface, a device namespace holding N simulated modules, served by
# devsim. Reports wall time against the protocol floor (1 s + 4 x 2 s per
# interface) and mgrctl's peak memory.
#
#   bench/discover_bench.sh [BUILD_DIR] [N]
#
# Runs itself inside private network and mount namespaces: nothing leaves them.
set -euo pipefail
build=${1:-build/default}
n=${2:-50}
build=$(cd "$build" && pwd)

. "$(dirname "$0")/lib.sh"
bench_private "$build" "$n"
work=$bench_work

fleet() {  # kind -> JSON fleet of n devices
    local kind=$1 i sep="" addr
    printf '{"devices": ['
    for i in $(seq 1 "$n"); do
        addr="198.51.100.$((i + 9))"
        echo "addr add $addr/24 dev d0" >>"$work/addrs.$kind"
        if [ "$kind" = lan ]; then
            printf '%s{"netns":"fleet","address":"%s","kind":"lan","mac":"00:90:E8:00:%02X:%02X","name":"LAN-%d","modelCode":"0A42"}' \
                "$sep" "$addr" $((i / 256)) $((i % 256)) "$i"
        else
            printf '%s{"netns":"fleet","address":"%s","kind":"wifi","generation":"version+framed","layout":"new","record":{"ModelName":"KT_WIFI_PRINTER","DeviceName":"WiFi-%d","MacAddress":"00:11:22:00:%02X:%02X","IPAddress":"%s","ModuleVersion":"1.4.0"}}' \
                "$sep" "$addr" "$i" $((i / 256)) $((i % 256)) "$addr"
        fi
        sep=","
    done
    printf ']}\n'
}

run() {  # kind profile
    local kind=$1 profile=$2
    : >"$work/addrs.$kind"
    fleet "$kind" >"$work/fleet.$kind.json"
    ip -n fleet -batch "$work/addrs.$kind"
    bench_devsim "$work/fleet.$kind.json"
    local sim=$bench_sim
    local start end rows
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/rss" "$build/apps/mgrctl/mgrctl" discover --profile "$profile" --json \
        >"$work/out.json" 2>/dev/null
    end=$(date +%s.%N)
    rows=$(grep -c '"MacAddress"' "$work/out.json" || true)
    kill "$sim"; wait "$sim" 2>/dev/null || true
    ip -n fleet addr flush dev d0
    awk -v p="$profile" -v k="$kind" -v n="$n" -v s="$start" -v e="$end" -v rss="$(cat "$work/rss")" -v rows="$rows" 'BEGIN {
        wall = e - s; floor = 9.0;
        printf "%-9s %3d %-5s modules: %3d rows, wall %.3f s (floor %.1f s, %+.2f%%), peak RSS %.1f MB\n",
               p, n, k, rows, wall, floor, (wall - floor) / floor * 100, rss / 1024 }'
}

run lan QXLanMgr
run wifi KT41WMgr
