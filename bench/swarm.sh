#!/usr/bin/env bash
# A swarm of downloader hosts, each in a network namespace of its own on one bridge, fetching one
# package from a single capped seeder: our headless program on every host, then aria2c on every
# host under the same caps. A host is done when its client says the file is complete (ours prints
# the kit's own moment, aria2c runs a hook); prints the time until the last host was done, the
# bound with the packet headers counted, their ratio, the CPU each host used and, with the plain
# seed, how much of what the seed sent first was pieces it had not sent before; then the ratio
# lines.
#
#   bench/swarm.sh [--delay] [BUILD_FOLDER]      (root; BUILD_FOLDER defaults to build/)
#
# --delay puts 20 ms +- 5 ms on every host's link: each host's interface is a tap device joined
# through vde_switch and wirefilter to a second tap on the bridge (the packages are installed
# through apt-get when missing).
#
# Hosts: 10.214.0.2 the product server (nginx, the addresses of the swarm product), 10.214.0.3
# the tracker (opentracker), 10.214.0.4 the seeder (tw_seeder), 10.214.1.N the downloaders, each
# with its own HOME, XDG folders and TMPDIR. Upload caps are tbf queues on every host's egress.
# Environment:
#   HOSTS        downloader hosts (default 32)
#   SIZE_MIB     payload (default 256)
#   SEED_MIB_S   the seeder's upload cap, MiB/s (default 20)
#   PEER_MIB_S   every downloader's upload cap, MiB/s (default 10)
#   PIECE_KIB    piece size of the torrent (default 256)
#   CLIENTS      which swarms to run, in order (default "ours aria2c"; ours-X runs PROGRAM_X,
#                another build of the headless program, to compare builds in one run)
#   SEED_MODE    plain: tw_seeder, a seed that serves whatever it is asked for (default);
#                super: a super seed (bench/swarm/seeder.py), one piece at a time per peer
#   RUN_LIMIT_S  give up on one swarm after this many seconds (default 300)
#   TOTAL_LIMIT_S  the whole benchmark's limit, set-up and clean-up included (default 1500)
#   KEEP_WORK    keep the work folder's records and logs (the payloads are removed)
# 128 hosts need the caps and the payload lowered so that the cores do not set the pace, e.g.
#   HOSTS=128 SIZE_MIB=32 SEED_MIB_S=1 PEER_MIB_S=0.5 on six cores (rates may be fractions of
#   MiB/s); the "busy" column says whether they still set it
# Everything runs in namespaces this script made; all of them, their processes and the work
# folder under /tmp go at the end, also on Ctrl-C or when the time limit strikes.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
DELAY=
if [ "${1:-}" = --delay ]; then
    DELAY=1
    shift
fi
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
HOSTS=${HOSTS:-32}
SIZE_MIB=${SIZE_MIB:-256}
SEED_MIB_S=${SEED_MIB_S:-20}
PEER_MIB_S=${PEER_MIB_S:-10}
PIECE_KIB=${PIECE_KIB:-256}
CLIENTS=${CLIENTS:-ours aria2c}
SEED_MODE=${SEED_MODE:-plain}
RUN_LIMIT_S=${RUN_LIMIT_S:-300}
TOTAL_LIMIT_S=${TOTAL_LIMIT_S:-1500}

PROGRAM=$BUILD/DownloadManager/headless/tw-download-headless-swarm
SEEDER=$BUILD/tests/fixtures/tw_seeder
PUBLISH=$BUILD/DownloadManager/publish/tw-publish
RELEASE=swarm-1
PY=/usr/bin/python3

if [ -z "${TW_SWARM_INSIDE:-}" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "swarm.sh: needs root (network namespaces, bridge, tc)" >&2
        exit 2
    fi
    cmake --build "$BUILD" --target tw-download-headless-swarm tw_seeder tw-publish >/dev/null
    for tool in aria2c opentracker nginx tc; do
        command -v $tool >/dev/null || { echo "swarm.sh: $tool is missing" >&2; exit 2; }
    done
    if [ -n "$DELAY" ] && ! { command -v vde_switch && command -v wirefilter; } >/dev/null; then
        apt-get install -y vde-switch vde-wirefilter >/dev/null ||
            { apt-get update >/dev/null && apt-get install -y vde-switch vde-wirefilter >/dev/null; }
    fi
    # The whole run is bounded; timeout hands INT and TERM on to it, so its trap cleans up.
    TW_SWARM_INSIDE=1 exec timeout -k 30 "$TOTAL_LIMIT_S" bash "$0" ${DELAY:+--delay} "$BUILD"
fi

NET=10.214
SERVER_IP=$NET.0.2
TRACKER_IP=$NET.0.3
SEED_IP=$NET.0.4
NAME=SwarmReach.pak
SIZE=$((SIZE_MIB << 20))
SEED_RATE=$($PY -c "print(int($SEED_MIB_S * 1048576))")
PEER_RATE=$($PY -c "print(int($PEER_MIB_S * 1048576))")
PREFIX=swarm$HOSTS${DELAY:+_delay}

WORK=$(mktemp -d /tmp/twswarm.XXXXXX)
chmod 755 "$WORK"
NS_PREFIX=tws$$-
SWITCH_NS=${NS_PREFIX}sw
NAMESPACES=()
SYSCTL_RESTORE=()

kill_in_namespace() {  # namespace
    local pids
    pids=$(ip netns pids "$1" 2>/dev/null || true)
    [ -z "$pids" ] && return 0
    kill $pids 2>/dev/null || true
    sleep 0.2
    pids=$(ip netns pids "$1" 2>/dev/null || true)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
}

cleanup() {
    trap - EXIT INT TERM
    local ns
    for ns in "${NAMESPACES[@]}"; do kill_in_namespace "$ns"; done
    wait 2>/dev/null || true
    for ns in "${NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    local setting
    for setting in "${SYSCTL_RESTORE[@]}"; do sysctl -q -w "$setting" >/dev/null || true; done
    if [ -n "${KEEP_WORK:-}" ]; then
        find "$WORK" -name "$NAME*" -type f -delete
        echo "kept $WORK" >&2
    else
        rm -rf "$WORK"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# At least what this swarm needs in the neighbour tables of all namespaces together.
raise_sysctl() {  # name minimum
    local now
    now=$(sysctl -n "$1")
    if [ "$now" -lt "$2" ]; then
        SYSCTL_RESTORE+=("$1=$now")
        sysctl -q -w "$1=$2"
    fi
}
NEIGHBOURS=$(((HOSTS + 3) * (HOSTS + 3)))
raise_sysctl net.ipv4.neigh.default.gc_thresh1 $((NEIGHBOURS / 4 + 128))
raise_sysctl net.ipv4.neigh.default.gc_thresh2 $((NEIGHBOURS * 2 + 512))
raise_sysctl net.ipv4.neigh.default.gc_thresh3 $((NEIGHBOURS * 4 + 1024))
raise_sysctl net.core.netdev_max_backlog 4096

new_namespace() {  # name
    ip netns add "$1"
    NAMESPACES+=("$1")
    ip -n "$1" link set lo up
}

# Host names and addresses, in order: server, tracker, seeder, then the downloaders.
HOST_NAMES=(server tracker seeder)
HOST_IPS=("$SERVER_IP" "$TRACKER_IP" "$SEED_IP")
for i in $(seq "$HOSTS"); do
    HOST_NAMES+=("$(printf 'd%02d' "$i")")
    HOST_IPS+=("$NET.$((i / 250 + 1)).$((i % 250))")
done
ns_of() { echo "$NS_PREFIX$1"; }

# A veth pair: eth0 in the host, its peer on the bridge.
plain_link() {  # index
    local ns port=p$1
    ns=$(ns_of "${HOST_NAMES[$1]}")
    ip -n "$SWITCH_NS" link add "$port" type veth peer name eth0 netns "$ns"
    ip -n "$SWITCH_NS" link set "$port" master br0 up
}

# eth0 in the host is a tap of a vde_switch; a second switch's tap sits on the bridge; wirefilter
# joins the two switches and delays every frame both ways. The switches and the filter live in
# the bridge's namespace (the host's tap is moved over), so that ending a host's programs leaves
# its link up.
delayed_link() {  # index
    local ns port=p$1 tap=h$1 socks=$WORK/vde/$1 _
    ns=$(ns_of "${HOST_NAMES[$1]}")
    mkdir -p "$socks"
    ip netns exec "$SWITCH_NS" vde_switch -t "$tap" -s "$socks/host" -d -p "$socks/host.pid"
    ip netns exec "$SWITCH_NS" vde_switch -t "$port" -s "$socks/bridge" -d -p "$socks/bridge.pid"
    ip netns exec "$SWITCH_NS" wirefilter -v "$socks/host:$socks/bridge" -d 20+5 \
        --daemon --pidfile "$socks/wire.pid"
    for _ in $(seq 100); do
        ip -n "$SWITCH_NS" link show "$tap" >/dev/null 2>&1 && break
        sleep 0.05
    done
    ip -n "$SWITCH_NS" link set "$tap" netns "$ns"
    ip -n "$ns" link set "$tap" name eth0
    ip -n "$SWITCH_NS" link set "$port" master br0 up
}

# Upload caps: a token bucket on the host's egress (every byte it sends, headers included).
cap_upload() {  # namespace bytes-per-second
    ip netns exec "$1" tc qdisc replace dev eth0 root tbf rate "$(($2 * 8))bit" \
        burst 262144 latency 100ms
}

make_network() {
    new_namespace "$SWITCH_NS"
    ip -n "$SWITCH_NS" link add br0 type bridge
    ip -n "$SWITCH_NS" link set br0 type bridge mcast_snooping 0
    ip -n "$SWITCH_NS" link set br0 up
    local i ns
    for i in "${!HOST_NAMES[@]}"; do
        ns=$(ns_of "${HOST_NAMES[$i]}")
        new_namespace "$ns"
        if [ -n "$DELAY" ]; then delayed_link "$i"; else plain_link "$i"; fi
        ip -n "$ns" addr add "${HOST_IPS[$i]}/16" dev eth0
        ip -n "$ns" link set eth0 up
    done
    cap_upload "$(ns_of seeder)" "$SEED_RATE"
    for i in $(seq 3 $((${#HOST_NAMES[@]} - 1))); do
        cap_upload "$(ns_of "${HOST_NAMES[$i]}")" "$PEER_RATE"
    done
    # Static neighbour entries: no ARP rounds through the delayed links, none lost in the crowd.
    local macs=()
    for i in "${!HOST_NAMES[@]}"; do
        macs+=("$(ip netns exec "$(ns_of "${HOST_NAMES[$i]}")" cat /sys/class/net/eth0/address)")
    done
    local j batch
    for i in "${!HOST_NAMES[@]}"; do
        batch=$WORK/neigh.$i
        : >"$batch"
        for j in "${!HOST_NAMES[@]}"; do
            [ "$i" = "$j" ] && continue
            echo "neigh replace ${HOST_IPS[$j]} lladdr ${macs[$j]} dev eth0 nud permanent" >>"$batch"
        done
        ip -n "$(ns_of "${HOST_NAMES[$i]}")" -batch "$batch"
    done
}

make_package() {
    mkdir -p "$WORK/seed" "$WORK/tracker" "$WORK/www" "$WORK/nginx"
    head -c "$SIZE" /dev/urandom >"$WORK/seed/$NAME"
    # The swarm product's release (tw-publish), its torrent without a web seed.
    "$PUBLISH" release --product "$ROOT/DownloadManager/res/products/swarm/product.ini" \
        --key "$ROOT/tests/keys/update-test.key" --base-url "http://$SERVER_IP/swarm" \
        --out "$WORK/www/swarm" --release "$RELEASE" --tracker "http://$TRACKER_IP:6969/announce" \
        --no-web-seed --piece-kib "$PIECE_KIB" "$WORK/seed/$NAME" |
        awk '$1 == "torrent" { print $2 }' >"$WORK/tracker/whitelist"
    # The server holds no copy of the payload: the seeder is the only source.
    rm -f "$WORK/www/swarm/releases/$RELEASE/$NAME"
    chmod 755 "$WORK/tracker" && chmod 644 "$WORK/tracker/whitelist"
}

start_server() {
    cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off; master_process off; worker_processes 1;
pid $WORK/nginx/nginx.pid; error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  log_format uri '\$remote_addr \$request_uri \$status \$body_bytes_sent';
  access_log $WORK/nginx/access.log uri;
  client_body_temp_path $WORK/nginx/body; proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi; uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  sendfile on; default_type application/octet-stream;
  server {
    listen $SERVER_IP:80; root $WORK/www;
    location / { }
    location = /swarm/log.php { return 200 ""; }
  }
}
EOF
    ip netns exec "$(ns_of server)" nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" \
        -e "$WORK/nginx/error.log" &
    wait_for_port "$(ns_of server)" "$SERVER_IP" 80
}

wait_for_port() {  # namespace address port
    local _
    for _ in $(seq 100); do
        ip netns exec "$1" bash -c "(exec 3<>/dev/tcp/$2/$3) 2>/dev/null" && return 0
        sleep 0.1
    done
    echo "swarm.sh: nothing listens on $2:$3" >&2
    exit 1
}

# A fresh tracker and seeder for every swarm: nobody is handed the peers of the last one.
start_sources() {  # run-folder
    # The last tracker's closed connections can hold its port for a while: try again until it
    # is free.
    local attempt
    for attempt in $(seq 60); do
        (cd "$WORK/tracker" && exec ip netns exec "$(ns_of tracker)" timeout "$RUN_LIMIT_S" \
            opentracker -i "$TRACKER_IP" -p 6969 -P 6969 -d "$WORK/tracker" -w whitelist \
            >>"$1/tracker.log" 2>&1) &
        sleep 1
        ip netns exec "$(ns_of tracker)" bash -c "(exec 3<>/dev/tcp/$TRACKER_IP/6969)" \
            2>/dev/null && break
        kill_in_namespace "$(ns_of tracker)"
    done
    wait_for_port "$(ns_of tracker)" "$TRACKER_IP" 6969
    local seeder=("$SEEDER")
    [ "$SEED_MODE" = super ] && seeder=("$PY" "$HERE/swarm/seeder.py" --super)
    [ "$SEED_MODE" = super ] || seeder+=(--upload-log "$1/seed_blocks" ${SEED_BUFFERS:+--system-buffers})
    ip netns exec "$(ns_of seeder)" "${seeder[@]}" \
        --torrent "$WORK/www/swarm/releases/$RELEASE/$NAME.torrent" --folder "$WORK/seed" \
        --bind "$SEED_IP" --port 6881 --lifetime "$((RUN_LIMIT_S + 60))" \
        --status "$1/seeder.status" >"$1/seeder.log" 2>&1 &
    local _
    for _ in $(seq 600); do
        grep -q 'seeding=1' "$1/seeder.status" 2>/dev/null && break
        sleep 0.1
    done
    # Downloaders that announce before the seed has are not told of it until much later.
    local info_hash
    info_hash=$(cat "$WORK/tracker/whitelist")
    for _ in $(seq 600); do
        ip netns exec "$(ns_of server)" "$PY" -c "import sys, urllib.request
body = urllib.request.urlopen('http://$TRACKER_IP:6969/scrape?info_hash=' +
    ''.join('%' + sys.argv[1][i:i + 2] for i in range(0, 40, 2)), timeout=2).read()
sys.exit(0 if b'8:completei1e' in body else 1)" "$info_hash" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "swarm.sh: the seeder did not come up at the tracker" >&2
    exit 1
}

stop_sources() {
    kill_in_namespace "$(ns_of seeder)"
    kill_in_namespace "$(ns_of tracker)"
}

client_command() {  # client host-folder record
    case $1 in
        # It prints "complete: <unix time>" the moment the kit has the whole file.
        ours) echo "$PROGRAM --save-folder $2/save" ;;
        ours-*)
            local program=PROGRAM_${1#ours-}
            echo "${!program} --save-folder $2/save"
            ;;
        # Like ours: the torrent over HTTP first, no seeding once the file is complete. Its hook
        # writes the same line when the content is complete.
        aria2c)
            printf '#!/bin/bash\necho "complete: $EPOCHREALTIME" >>%s.complete\n' "$3" >"$2/complete.sh"
            chmod +x "$2/complete.sh"
            echo "${ARIA2C:-aria2c} --enable-dht=false --enable-dht6=false --bt-enable-lpd=false" \
                "--seed-time=0 --file-allocation=falloc --summary-interval=0" \
                "--console-log-level=warn --dir=$2/save --on-bt-download-complete=$2/complete.sh" \
                "http://$SERVER_IP/swarm/releases/$RELEASE/$NAME.torrent"
            ;;
        *)
            echo "swarm.sh: unknown client $1" >&2
            exit 2
            ;;
    esac
}

run_swarm() {  # client
    local run=$WORK/run/$1 i name ns host pids=()
    mkdir -p "$run"
    start_sources "$run"
    for i in $(seq 3 $((${#HOST_NAMES[@]} - 1))); do
        name=${HOST_NAMES[$i]}
        host=$WORK/hosts/$name
        rm -rf "$host"
        mkdir -p "$host"/{home,config,data,cache,state,runtime,tmp,save}
        chmod 700 "$host/runtime"
        # shellcheck disable=SC2046
        ip netns exec "$(ns_of "$name")" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
            LANG=C.UTF-8 HOME="$host/home" XDG_CONFIG_HOME="$host/config" \
            XDG_DATA_HOME="$host/data" XDG_CACHE_HOME="$host/cache" XDG_STATE_HOME="$host/state" \
            XDG_RUNTIME_DIR="$host/runtime" TMPDIR="$host/tmp" \
            bash "$HERE/swarm/host.sh" "$run/$name" "$run/gate" "$RUN_LIMIT_S" \
            $(client_command "$1" "$host" "$run/$name") &
        pids+=($!)
    done
    local _
    for _ in $(seq 300); do
        [ "$(find "$run" -name '*.ready' | wc -l)" -ge "$HOSTS" ] && break
        sleep 0.1
    done
    grep '^cpu[0-9]' /proc/stat >"$run/cpu.before"
    touch "$run/gate"
    local pid
    for pid in "${pids[@]}"; do wait "$pid" || true; done
    grep '^cpu[0-9]' /proc/stat >"$run/cpu.after"
    sleep 1  # the status file is rewritten every half second
    sed -n 's/.*uploaded=\([0-9]*\).*/\1/p' "$run/seeder.status" >"$run/seed_uploaded"
    stop_sources
    local verified=0
    for i in $(seq 3 $((${#HOST_NAMES[@]} - 1))); do
        host=$WORK/hosts/${HOST_NAMES[$i]}
        kill_in_namespace "$(ns_of "${HOST_NAMES[$i]}")"
        cmp -s "$host/save/$NAME" "$WORK/seed/$NAME" && verified=$((verified + 1))
        rm -f "$host/save/$NAME"
    done
    echo "$verified" >"$run/verified"
}

echo "swarm: $HOSTS hosts, ${SIZE_MIB} MiB, $SEED_MODE seed ${SEED_MIB_S} MiB/s," \
    "hosts ${PEER_MIB_S} MiB/s${DELAY:+, 20 ms +- 5 ms on every link}"
make_network
make_package
start_server
for client in $CLIENTS; do
    echo "swarm: running $client on $HOSTS hosts" >&2
    run_swarm "$client"
done
# Bytes the product server sent beside the session information and the torrents (none expected).
awk -v payload="/swarm/releases/$RELEASE/$NAME" \
    '$2 == payload { n += $4 } END { print "payload bytes served over HTTP: " n + 0 }' \
    "$WORK/nginx/access.log"
# The cores this benchmark may use: how busy they were tells whether the caps or the CPU set the pace.
sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status >"$WORK/run/cpus"
# What a full frame carries: the links' MTU, less the IP and TCP headers (with timestamps when on).
ip netns exec "$(ns_of seeder)" cat /sys/class/net/eth0/mtu >"$WORK/run/mtu"
sysctl -n net.ipv4.tcp_timestamps >"$WORK/run/tcp_timestamps"
# shellcheck disable=SC2086
"$PY" "$HERE/swarm/summary.py" "$WORK/run" "$PREFIX" "$SIZE" "$HOSTS" "$SEED_RATE" "$PEER_RATE" \
    "$((PIECE_KIB << 10))" $CLIENTS
