# Shared by the whole-program benchmarks: a private network (and mount)
# namespace for the run, and a "fleet" namespace behind a veth link h0 <-> d0,
# the PC being 198.51.100.1 on h0. Source it, then call bench_private "$@"
# first thing.

# Re-runs the calling script inside private network and mount namespaces.
bench_private() {
    if [ -z "${BENCH_INNER:-}" ]; then
        local ns=(unshare -n -m --propagation private)
        [ "$(id -u)" -eq 0 ] || ns=(unshare -rn -m --propagation private)
        BENCH_INNER=1 exec "${ns[@]}" -- "$0" "$@"
    fi
    bench_work=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; ip netns del fleet 2>/dev/null || true; rm -rf "$bench_work"' EXIT
    mount -t tmpfs none /run 2>/dev/null || true
    ip link set lo up
    ip netns add fleet
    ip link add name h0 type veth peer name d0
    ip link set d0 netns fleet
    ip addr add 198.51.100.1/24 dev h0
    ip link set h0 up
    ip -n fleet link set lo up
    ip -n fleet link set d0 up
}

# Starts devsim on a fleet file and waits until it serves.
bench_devsim() {
    "$build/devsim/devsim" --fleet "$1" >"$bench_work/devsim.log" 2>&1 &
    bench_sim=$!
    for _ in $(seq 50); do grep -q serving "$bench_work/devsim.log" && break; sleep 0.1; done
}
