#!/usr/bin/env bash
# The web image transfer alone: a 64 000-byte image put to tftpd-hpa's
# in.tftpd by the modules' TFTP client (bench/tftp_put) and by tftp-hpa's
# client (`tftp -m octet ... put`), one after the other in the same run, each
# a fresh process per put. Reports each client's median wall time and the
# ratio of the medians (target: at most 1.1), and checks that every file
# arrived byte for byte.
#
#   bench/tftp_bench.sh [BUILD_DIR] [RUNS]
#
# Runs itself inside private network and mount namespaces like the others;
# needs root (in.tftpd changes to its own user) and the tftp-hpa package.
set -euo pipefail
build=${1:-build/default}
runs=${2:-101}
build=$(cd "$build" && pwd)

. "$(dirname "$0")/lib.sh"
bench_private "$build" "$runs"
work=$bench_work

ip -n fleet addr add 198.51.100.40/24 dev d0
mkdir -m 777 "$work/srv"
ip netns exec fleet /usr/sbin/in.tftpd --foreground --address 198.51.100.40:69 --create \
    --secure --refuse tsize "$work/srv" &
for _ in $(seq 50); do
    ip netns exec fleet ss -uln | grep -q '198.51.100.40:69 ' && break
    sleep 0.1
done
head -c 64000 /dev/urandom >"$work/image.anf"

now() { date +%s%N; }
ours=() theirs=()
for i in $(seq 1 "$runs"); do
    t0=$(now)
    "$build/bench/tftp_put" 198.51.100.40 "$work/image.anf" "ours-$i.anf"
    t1=$(now)
    tftp -m octet 198.51.100.40 -c put "$work/image.anf" "theirs-$i.anf"
    t2=$(now)
    ours+=($((t1 - t0)))
    theirs+=($((t2 - t1)))
    cmp -s "$work/image.anf" "$work/srv/ours-$i.anf" || { echo "run $i: ours arrived damaged" >&2; exit 1; }
    cmp -s "$work/image.anf" "$work/srv/theirs-$i.anf" || { echo "run $i: tftp's arrived damaged" >&2; exit 1; }
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mo=$(median "${ours[@]}")
mt=$(median "${theirs[@]}")
awk -v o="$mo" -v t="$mt" -v n="$runs" 'BEGIN {
    printf "%d puts of 64000 bytes each: ours median %.2f ms, tftp-hpa median %.2f ms, ratio %.3f (target <= 1.1)\n",
           n, o / 1e6, t / 1e6, o / t }'
