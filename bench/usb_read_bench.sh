#!/usr/bin/env bash
# Whole-program benchmark of `mgrctl usb read` at the real timing against a
# simulated USB printer (devsim usb-printer) that answers at once. mgr's floor
# is its own pauses: 1000 ms after the read command and 500 ms after each of
# the four 64-byte reads; KT41WMgr waits 50 ms and then reads as fast as the
# printer sends.
# Reports the wall time of several runs of each against its floor.
#
#   bench/usb_read_bench.sh [BUILD_DIR] [RUNS]
#
# Runs itself inside private network and mount namespaces like the others.
set -euo pipefail
build=${1:-build/default}
runs=${2:-5}
build=$(cd "$build" && pwd)

. "$(dirname "$0")/lib.sh"
bench_private "$build" "$runs"
work=$bench_work

cat >"$work/fleet.json" <<JSON
{"devices": [], "usbPrinters": [{"model": "QX4200", "layout": "new", "record": {
  "ModelName": "QX_WIFI_IFBOARD", "DeviceName": "Bench", "MacAddress": "00-1B-2C-10-00-60",
  "IPAddress": "198.51.100.60", "TcpPort": "9100", "UdpPort": "5000", "IPMode": "STATIC",
  "WifiMode": "Infra", "AuthMode": "WPA2PSK", "EncryType": "AES", "SSID": "Bench",
  "SubnetMask": "255.255.255.0", "Gateway": "198.51.100.254", "ModuleVersion": "1.4.0"}}]}
JSON
"$build/devsim/devsim" usb-printer --root "$work/usb" --fleet "$work/fleet.json" \
    >"$work/usbsim.log" 2>&1 &
for _ in $(seq 50); do grep -q PRINTERMGR_SYSFS "$work/usbsim.log" && break; sleep 0.1; done
export PRINTERMGR_SYSFS="$work/usb/sys" PRINTERMGR_DEV="$work/usb/dev"

bench_one() {
    local profile=$1 floor=$2
    for i in $(seq 1 "$runs"); do
        start=$(date +%s.%N)
        /usr/bin/time -f '%M' -o "$work/rss" "$build/apps/mgrctl/mgrctl" usb read \
            --model QX4200 --profile "$profile" --json >"$work/out.json"
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" -v f="$floor" -v rss="$(cat "$work/rss")" -v i="$i" \
            -v p="$profile" 'BEGIN {
            w = e - s; printf "%s run %d: wall %.3f s (floor %.2f s, %+.2f%%), peak RSS %.1f MB\n",
                              p, i, w, f, (w - f) / f * 100, rss / 1024 }'
    done
    grep -q '"DeviceName": "Bench"' "$work/out.json" && echo "$profile read back: DeviceName = Bench"
}
bench_one mgr 3.0
bench_one KT41WMgr 0.05
