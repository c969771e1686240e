#!/usr/bin/env bash
# Downloads one payload from local seeders with our kit and with other BitTorrent clients in turn,
# once from one seeder and once from four (so that the downloader, not one seeder's network
# thread, is the limit). For each client: whole-process wall seconds (start to exit, the kit's
# start-up and release included), MiB/s, CPU seconds, peak RSS (mapped pages included), peak
# anonymous RSS and whether the SHA-256 matches. Before and after the clients of each seeder
# count, a bare wire client (bench/bare_client_main.cpp: requests every block and throws it away)
# measures what the seeders can send; the larger of the two is that count's ceiling. Then one
# ratio line per target.
#
#   bench/kit_vs_peers.sh [BUILD_FOLDER]
#
# Runs inside a network namespace of its own (loopback only; it needs root or unprivileged user
# namespaces), so nothing leaves the machine. Environment:
#   SIZE_MIB   payload size in MiB (default 1024); SIZE_BYTES, if set, gives it in bytes
#   PIECE_KIB  piece size (default 4096)
#   SEEDERS    the seeder counts to run, in order (default "1 4")
#   CLIENTS    which to run, in order (default: kit lt-tcp lt-default aria2c transmission
#              qbittorrent kit-utp lt-utp; kit-utp is the kit with seeders that speak only uTP
#              and dial it, lt-utp libtorrent's defaults with TCP off)
#   LIMIT_S    give up on one client after this many seconds (default 300)
#   RESULTS    also append one "seeders=<n> client=<name> wall=... cpu=..." line per run here
#   KEEP_WORK  keep the folder's logs (payloads are still removed)
#   KIT_BENCH  another build of the kit's driver, to try other settings
#   KIT_BENCH_B  a second build of the driver, run as the clients kit-b and kit-b-utp (two builds
#              in one run)
# The payload and every download live in one folder under /tmp, removed at the end.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${1:-$ROOT/build-bench}

. "$HERE/common.sh"
bench_enter_namespace kit_bench tw_seeder bare_client

SIZE_MIB=${SIZE_MIB:-1024}
SIZE_BYTES=${SIZE_BYTES:-$((SIZE_MIB * 1048576))}
SIZE_MIB=$(/usr/bin/python3 -c "print(f'{$SIZE_BYTES / 1048576:.1f}')")
SEEDERS=${SEEDERS:-1 4}
PIECE_KIB=${PIECE_KIB:-4096}
LIMIT_S=${LIMIT_S:-300}
CLIENTS=${CLIENTS:-kit lt-tcp lt-default aria2c transmission qbittorrent kit-utp lt-utp}
KIT_BENCH=${KIT_BENCH:-$BUILD/bench/kit_bench}
SEEDER=$BUILD/tests/fixtures/tw_seeder
BARE=$BUILD/bench/bare_client
MEASURE=$HERE/measure.py
PY=/usr/bin/python3
TRACKER_PORT=6969

ip link set lo up 2>/dev/null || $PY - <<'EOF'
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
flags = struct.unpack('16sH', fcntl.ioctl(s, 0x8913, struct.pack('16sH', b'lo', 0)))[1]
fcntl.ioctl(s, 0x8914, struct.pack('16sH', b'lo', flags | 0x1 | 0x40))
EOF

WORK=$(mktemp -d /tmp/twbench.XXXXXX)
cleanup() {
    stop_seeders
    if [ -n "${KEEP_WORK:-}" ]; then
        find "$WORK" -name '*.bin' -delete
        echo "kept $WORK" >&2
    else
        rm -rf "$WORK"
    fi
}
trap cleanup EXIT

echo "payload: $SIZE_BYTES bytes ($SIZE_MIB MiB), pieces of $PIECE_KIB KiB, in $WORK" >&2
mkdir -p "$WORK/seed" "$WORK/tracker"
"$ROOT/tests/fixtures/make-payload.sh" "$WORK/seed" payload.bin 0 --size-bytes "$SIZE_BYTES" \
    --piece-kib "$PIECE_KIB" --tracker "http://127.0.0.1:$TRACKER_PORT/announce" \
    >"$WORK/tracker/whitelist"
mv "$WORK/seed/payload.bin.torrent" "$WORK/payload.torrent"
SOURCE_SHA=$(sha256sum "$WORK/seed/payload.bin" | cut -d' ' -f1)
chmod 755 "$WORK/tracker" && chmod 644 "$WORK/tracker/whitelist"
SEEDER_PIDS=
TRACKER_PID=
# A fresh tracker and seeders for every client, so that no client is handed the addresses of
# peers that are gone. The seeders share the payload's folder (they only read it); each has an
# address of its own (127.0.0.2 on), since clients keep one connection per address.
start_seeders() {  # count, then extra tw_seeder options
    local count=$1
    shift
    stop_seeders
    (cd "$WORK/tracker" && exec opentracker -i 127.0.0.1 -p $TRACKER_PORT -P $TRACKER_PORT \
        -d "$WORK/tracker" -w whitelist >/dev/null 2>&1) &
    TRACKER_PID=$!
    for _ in $(seq 100); do
        (exec 3<>/dev/tcp/127.0.0.1/$TRACKER_PORT) 2>/dev/null && break
        sleep 0.1
    done
    local i
    for i in $(seq "$count"); do
        rm -f "$WORK/seeder$i.status"
        "$SEEDER" --torrent "$WORK/payload.torrent" --folder "$WORK/seed" --lifetime 7200 \
            --bind 127.0.0.$((1 + i)) --port 7000 --status "$WORK/seeder$i.status" "$@" &
        SEEDER_PIDS="$SEEDER_PIDS $!"
    done
    for i in $(seq "$count"); do
        for _ in $(seq 1200); do
            grep -q 'seeding=1' "$WORK/seeder$i.status" 2>/dev/null && continue 2
            sleep 0.1
        done
        echo "seeder $i did not come up" >&2
        exit 1
    done
}
stop_seeders() {
    for pid in $SEEDER_PIDS $TRACKER_PID; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    SEEDER_PIDS=
    TRACKER_PID=
}

# Waits for a file to appear, then ends the program that made it (clients that seed forever).
until_done_then_kill() {  # marker command...
    local marker=$1
    shift
    "$@" >"$marker.log" 2>&1 &
    local pid=$!
    while [ ! -e "$marker" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
export -f until_done_then_kill

client_command() {  # name -> the command that downloads into $DL
    case $1 in
        kit | kit-utp) echo "$KIT_BENCH $WORK/payload.torrent $DL" ;;
        kit-b | kit-b-utp) echo "$KIT_BENCH_B $WORK/payload.torrent $DL" ;;
        lt-default) echo "$PY $HERE/lt_client.py $WORK/payload.torrent $DL default" ;;
        lt-tcp) echo "$PY $HERE/lt_client.py $WORK/payload.torrent $DL tcp" ;;
        lt-utp) echo "$PY $HERE/lt_client.py $WORK/payload.torrent $DL utp" ;;
        aria2c)
            echo "aria2c --enable-dht=false --enable-dht6=false --bt-enable-lpd=false" \
                "--enable-peer-exchange=false --seed-time=0 --file-allocation=falloc" \
                "--summary-interval=0 --console-log-level=error --listen-port=6882" \
                "--dir=$DL $WORK/payload.torrent"
            ;;
        transmission)
            rm -rf "$WORK/tr" && mkdir -p "$WORK/tr"
            cat >"$WORK/tr/settings.json" <<EOF
{ "dht-enabled": false, "lpd-enabled": false, "pex-enabled": false, "port-forwarding-enabled": false,
  "peer-port": 6883, "download-dir": "$DL" }
EOF
            printf '#!/bin/sh\ntouch %s/tr.done\n' "$WORK" >"$WORK/tr/done.sh"
            chmod +x "$WORK/tr/done.sh"
            rm -f "$WORK/tr.done"
            echo "bash -c 'until_done_then_kill $WORK/tr.done transmission-cli -g $WORK/tr" \
                "-w $DL -f $WORK/tr/done.sh $WORK/payload.torrent'"
            ;;
        qbittorrent)
            rm -rf "$WORK/qb" "$WORK/qb.done"
            mkdir -p "$WORK/qb/qBittorrent/config"
            cat >"$WORK/qb/qBittorrent/config/qBittorrent.conf" <<EOF
[LegalNotice]
Accepted=true

[AutoRun]
enabled=true
program=touch $WORK/qb.done

[BitTorrent]
Session\\DHTEnabled=false
Session\\LSDEnabled=false
Session\\PeXEnabled=false
Session\\BTProtocol=TCP
Session\\Port=6884
Session\\DefaultSavePath=$DL

[Preferences]
WebUI\\Port=6885
General\\Locale=en
EOF
            echo "bash -c 'until_done_then_kill $WORK/qb.done qbittorrent-nox" \
                "--profile=$WORK/qb --save-path=$DL $WORK/payload.torrent'"
            ;;
    esac
}

# One unmeasured download first: the first transfer after the payload is made runs markedly
# slower (fresh page cache, writeback), whichever client it is.
start_seeders 1
DL=$WORK/dl-warmup
mkdir -p "$DL"
timeout --signal=KILL "$LIMIT_S" $(client_command lt-tcp) >/dev/null 2>&1 || true
rm -rf "$DL"

py() { $PY -c "$1"; }
declare -A SPEED CPU ANON RSS CEILING
ROWS=()
CEILING_ROWS=()
RUN=0
# What the seeders can send to a client that does nothing with the bytes: MiB/s, whole process.
measure_ceiling() {  # seeders when
    local seeders=$1 targets= i line speed
    start_seeders "$seeders"
    for i in $(seq "$seeders"); do targets="$targets 127.0.0.$((1 + i)):7000"; done
    # shellcheck disable=SC2086
    timeout --signal=KILL "$LIMIT_S" "$PY" "$MEASURE" "$WORK/measure.txt" "$BARE" \
        "$WORK/payload.torrent" $targets >"$WORK/bare.out" 2>&1 || true
    line=$(cat "$WORK/measure.txt" 2>/dev/null || echo "wall=$LIMIT_S cpu=0 status=timeout")
    rm -f "$WORK/measure.txt"
    eval "$(echo "$line" | tr ' ' '\n' | sed 's/^/M_/')"
    speed=0.0
    grep -q "^bytes=$SIZE_BYTES " "$WORK/bare.out" && [ "$M_status" = 0 ] &&
        speed=$(py "print(f'{$SIZE_MIB / max($M_wall, 0.01):.1f}')")
    CEILING_ROWS+=("$(printf 'ceiling, %s seeder(s), %-6s %8s s %9s MiB/s  (%s)' "$seeders" \
        "$2:" "$M_wall" "$speed" "$(sed -n 's/.*per_seeder=/bytes per seeder /p' "$WORK/bare.out")")")
    if py "import sys; sys.exit(0 if $speed > ${CEILING[$seeders]:-0} else 1)"; then
        CEILING[$seeders]=$speed
    fi
}
for seeders in $SEEDERS; do
    measure_ceiling "$seeders" before
    for client in $CLIENTS; do
        RUN=$((RUN + 1))
        OUT=$WORK/$RUN-$seeders-$client.out
        case $client in
            # A seeder that speaks only uTP and dials us: the kit's UDP path.
            kit-utp | kit-b-utp) start_seeders "$seeders" --transport utp --connect 127.0.0.1:9005 ;;
            lt-utp) start_seeders "$seeders" --transport utp ;;
            # transmission ignores loopback addresses from trackers: the seeders dial it.
            transmission) start_seeders "$seeders" --connect 127.0.0.1:6883 ;;
            *) start_seeders "$seeders" ;;
        esac
        DL=$WORK/dl-$client
        rm -rf "$DL" && mkdir -p "$DL"
        sync
        command=$(client_command "$client")
        echo "running $client with $seeders seeder(s)" >&2
        timeout --signal=KILL "$LIMIT_S" "$PY" "$MEASURE" "$WORK/measure.txt" bash -c "$command" \
            >"$OUT" 2>&1 || true
        line=$(cat "$WORK/measure.txt" 2>/dev/null ||
            echo "wall=$LIMIT_S cpu=0 peak_rss_mib=0 peak_anon_mib=0 status=timeout")
        rm -f "$WORK/measure.txt"
        eval "$(echo "$line" | tr ' ' '\n' | sed 's/^/M_/')"
        sha=$(sha256sum "$DL/payload.bin" 2>/dev/null | cut -d' ' -f1 || true)
        match=no
        [ "$sha" = "$SOURCE_SHA" ] && match=yes
        speed=$(py "print(f'{$SIZE_MIB / max($M_wall, 0.01):.1f}')")
        [ "$match" = yes ] || speed=0.0
        key=$seeders/$client
        SPEED[$key]=$speed CPU[$key]=$M_cpu ANON[$key]=$M_peak_anon_mib RSS[$key]=$M_peak_rss_mib
        ROWS+=("$(printf '%-8s %-13s %8s %9s %8s %9s %9s %6s' "$seeders" "$client" "$M_wall" \
            "$speed" "$M_cpu" "$M_peak_rss_mib" "$M_peak_anon_mib" "$match")")
        if [ -n "${RESULTS:-}" ]; then
            echo "size=$SIZE_BYTES seeders=$seeders client=$client speed=$speed $line match=$match" \
                >>"$RESULTS"
        fi
        rm -rf "$DL"
    done
    measure_ceiling "$seeders" after
done
stop_seeders

printf '%-8s %-13s %8s %9s %8s %9s %9s %6s\n' seeders client seconds 'MiB/s' 'CPU s' 'RSS MiB' \
    'anon MiB' sha256
for row in "${ROWS[@]}"; do echo "$row"; done
for row in "${CEILING_ROWS[@]}"; do echo "$row"; done

# The best of the other clients over TCP, per seeder count: "name MiB/s".
best_other() {  # seeders
    local best=0 best_name=- client
    for client in $CLIENTS; do
        case $client in kit* | lt-utp) continue ;; esac
        if py "import sys; sys.exit(0 if ${SPEED[$1/$client]} > $best else 1)"; then
            best=${SPEED[$1/$client]} best_name=$client
        fi
    done
    echo "$best_name $best"
}
ratio() {  # name python-expression op limit
    RATIOS+=("$(py "print(f'ratio $1: {$2:.2f} (target $3 $4)')")")
}
RATIOS=()
one=${CEILING[1]:-}
for seeders in $SEEDERS; do
    ceiling=${CEILING[$seeders]}
    kit=${SPEED[$seeders/kit]:-}
    [ -n "$kit" ] || continue
    echo "kit with $seeders seeder(s): $kit MiB/s, $(py "print(f'{$kit / max($ceiling, 0.01):.2f}')") of the ceiling $ceiling MiB/s"
    read -r name best <<<"$(best_other "$seeders")"
    if [ "$name" != - ]; then
        # 1.5 times the best other client, or 0.9 times what one seeder can send when that is
        # lower: no client can beat the seeder it is pulling from.
        bar=$(py "print(f'{min(1.5 * $best, 0.9 * ${one:-$ceiling}):.1f}')")
        echo "kit with $seeders seeder(s): best other $name $best MiB/s; the bar is min(1.5 x $best, 0.9 x ${one:-$ceiling}) = $bar MiB/s"
        ratio "throughput-$seeders-seeders-vs-bar" "$kit / max($bar, 0.01)" '>=' 1.0
    fi
    if [ "$seeders" != 1 ]; then
        ratio "throughput-$seeders-seeders-vs-ceiling" "$kit / max($ceiling, 0.01)" '>=' 0.6
    fi
    if [ -n "${CPU[$seeders/aria2c]:-}" ] && [ "${SPEED[$seeders/aria2c]}" != 0.0 ]; then
        echo "kit with $seeders seeder(s): ${CPU[$seeders/kit]} CPU s and ${ANON[$seeders/kit]} anonymous MiB, aria2c ${CPU[$seeders/aria2c]} CPU s and ${ANON[$seeders/aria2c]} MiB"
        ratio "cpu-vs-aria2c-$seeders-seeders" "${CPU[$seeders/kit]} / max(${CPU[$seeders/aria2c]}, 0.01)" '<=' 1.0
        ratio "anon-rss-vs-aria2c-$seeders-seeders" "${ANON[$seeders/kit]} / max(${ANON[$seeders/aria2c]}, 1)" '<=' 1.5
    fi
    if [ -n "${SPEED[$seeders/kit-utp]:-}" ] && [ -n "${SPEED[$seeders/lt-utp]:-}" ]; then
        echo "over uTP with $seeders seeder(s): kit ${SPEED[$seeders/kit-utp]} MiB/s, libtorrent's defaults ${SPEED[$seeders/lt-utp]} MiB/s"
        ratio "utp-vs-libtorrent-$seeders-seeders" "${SPEED[$seeders/kit-utp]} / max(${SPEED[$seeders/lt-utp]}, 0.01)" '>=' 1.0
    fi
done
for line in "${RATIOS[@]}"; do echo "$line"; done
