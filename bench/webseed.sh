#!/usr/bin/env bash
# Web seeds: one payload served by nginx on 127.0.0.1 as the torrent's only source (no peer),
# downloaded by our kit, by aria2c and by a plain libtorrent client from the same torrent, and by
# the curl command as a plain file (no sync), each timed as a whole process, rounds interleaved.
# Per client: seconds, MiB/s, CPU seconds, peak RSS, peak anonymous RSS and the SHA-256 check.
# Then the kit alone with the web seed capped (nginx limit_rate) beside one seeding peer capped
# alike: the bytes each source delivered, from the sources' own counts (nginx's log, the
# seeder's status). Ends with one ratio line per target.
#
#   bench/webseed.sh [BUILD_FOLDER]
#
# Runs inside a network namespace of its own (loopback only; root or unprivileged user
# namespaces). Environment:
#   SIZE_MIB   payload (default 1024)          PIECE_KIB  piece size (default 4096)
#   ROUNDS     rounds of every client (default 2; the best round of each counts)
#   CLIENTS    default "kit aria2c lt curl"
#   CAP_MIB_S  the cap of the web seed and of the peer in the shared run (default 20)
#   LIMIT_S    give up on one download after this many seconds (default 300)
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${1:-$ROOT/build-bench}

. "$HERE/common.sh"
bench_enter_namespace kit_bench tw_seeder

SIZE_MIB=${SIZE_MIB:-1024}
PIECE_KIB=${PIECE_KIB:-4096}
ROUNDS=${ROUNDS:-2}
CLIENTS=${CLIENTS:-kit aria2c lt curl}
CAP_MIB_S=${CAP_MIB_S:-20}
LIMIT_S=${LIMIT_S:-300}
PY=/usr/bin/python3
MEASURE=$HERE/measure.py
PORT=18480
TRACKER_PORT=6969
ip link set lo up

bench_work_folder twwebseed
mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/tracker"
URL=http://127.0.0.1:$PORT/payload.bin
echo "payload: $SIZE_MIB MiB, pieces of $PIECE_KIB KiB, served at $URL" >&2
"$ROOT/tests/fixtures/make-payload.sh" "$WORK/www" payload.bin "$SIZE_MIB" \
    --piece-kib "$PIECE_KIB" --web-seed "$URL" \
    --tracker "http://127.0.0.1:$TRACKER_PORT/announce" >"$WORK/tracker/whitelist"
mv "$WORK/www/payload.bin.torrent" "$WORK/payload.torrent"
SOURCE_SHA=$(sha256sum "$WORK/www/payload.bin" | cut -d' ' -f1)
sync "$WORK/www/payload.bin"
chmod 755 "$WORK/tracker" && chmod 644 "$WORK/tracker/whitelist"

# nginx as a CDN edge would serve it; the shared run's location is capped.
bench_start_nginx 3600 '$request_uri $status $body_bytes_sent' \
    "location /capped/ { alias $WORK/www/; limit_rate $((CAP_MIB_S << 20)); }"
# A tracker that knows no peer: clients that want one to announce to have it.
(cd "$WORK/tracker" && exec timeout --signal=KILL 3600 opentracker -i 127.0.0.1 \
    -p $TRACKER_PORT -P $TRACKER_PORT -d "$WORK/tracker" -w whitelist >/dev/null 2>&1) &
PIDS+=($!)

client_command() {  # name torrent folder
    case $1 in
        kit) echo "$BUILD/bench/kit_bench $2 $3" ;;
        lt) echo "$PY $HERE/lt_client.py $2 $3 default" ;;
        aria2c)
            echo "aria2c --enable-dht=false --enable-dht6=false --bt-enable-lpd=false" \
                "--enable-peer-exchange=false --seed-time=0 --file-allocation=falloc" \
                "--summary-interval=0 --console-log-level=error --listen-port=6882 --dir=$3 $2"
            ;;
        curl) echo "curl -s -o $3/payload.bin $URL" ;;
    esac
}

py() { $PY -c "$1"; }
declare -A BEST
ROWS=()
run_client() {  # name round
    local dl=$WORK/dl-$1 line speed match=no sha
    rm -rf "$dl" && mkdir -p "$dl"
    sync
    timeout --signal=KILL "$LIMIT_S" "$PY" "$MEASURE" "$WORK/measure.txt" \
        bash -c "$(client_command "$1" "$WORK/payload.torrent" "$dl")" >"$WORK/$1.out" 2>&1 || true
    line=$(cat "$WORK/measure.txt" 2>/dev/null ||
        echo "wall=$LIMIT_S cpu=0 peak_rss_mib=0 peak_anon_mib=0 status=timeout")
    rm -f "$WORK/measure.txt"
    eval "$(echo "$line" | tr ' ' '\n' | sed 's/^/M_/')"
    sha=$(sha256sum "$dl/payload.bin" 2>/dev/null | cut -d' ' -f1 || true)
    [ "$sha" = "$SOURCE_SHA" ] && match=yes
    speed=$(py "print(f'{$SIZE_MIB / max($M_wall, 0.01):.1f}')")
    [ "$match" = yes ] || speed=0.0
    ROWS+=("$(printf '%-6s %5s %8s %9s %8s %9s %9s %6s' "$1" "$2" "$M_wall" "$speed" "$M_cpu" \
        "$M_peak_rss_mib" "$M_peak_anon_mib" "$match")")
    if py "import sys; sys.exit(0 if $speed > ${BEST[$1]:-0} else 1)"; then
        BEST[$1]=$speed
    fi
    rm -rf "$dl"
}

for round in $(seq "$ROUNDS"); do
    for client in $CLIENTS; do
        echo "running $client, round $round" >&2
        run_client "$client" "$round"
    done
done

# The shared run: the same payload through a torrent whose web seed is the capped location,
# beside one seeder capped alike.
mkdir -p "$WORK/shared"
$PY - "$WORK/payload.torrent" "$WORK/shared/payload.torrent" \
    "http://127.0.0.1:$PORT/capped/payload.bin" <<'EOF'
import sys
import libtorrent as lt
data = lt.bdecode(open(sys.argv[1], 'rb').read())
data[b'url-list'] = sys.argv[3].encode()
open(sys.argv[2], 'wb').write(lt.bencode(data))
EOF
"$BUILD/tests/fixtures/tw_seeder" --torrent "$WORK/shared/payload.torrent" --folder "$WORK/www" \
    --bind 127.0.0.2 --port 7000 --upload-limit $((CAP_MIB_S << 20)) --lifetime 1800 \
    --status "$WORK/seeder.status" >"$WORK/seeder.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1200); do
    grep -q 'seeding=1' "$WORK/seeder.status" 2>/dev/null && break
    sleep 0.1
done
echo "running kit with the capped web seed and the capped peer" >&2
served_before=$(awk '$1 ~ /^\/capped\// {n += $3} END {print n + 0}' "$WORK/nginx/access.log")
dl=$WORK/dl-shared
mkdir -p "$dl"
timeout --signal=KILL "$LIMIT_S" "$PY" "$MEASURE" "$WORK/measure.txt" \
    "$BUILD/bench/kit_bench" "$WORK/shared/payload.torrent" "$dl" >"$WORK/shared.out" 2>&1 || true
shared_line=$(cat "$WORK/measure.txt" 2>/dev/null || echo "wall=$LIMIT_S status=timeout")
sleep 1  # the seeder's status is rewritten every half second
from_peer=$(sed -n 's/.*uploaded=\([0-9]*\).*/\1/p' "$WORK/seeder.status")
# nginx logs a request when it ends; the kit's release closes what is still open.
sleep 0.5
from_web=$(($(awk '$1 ~ /^\/capped\// {n += $3} END {print n + 0}' "$WORK/nginx/access.log") - \
    served_before))
shared_sha=$(sha256sum "$dl/payload.bin" 2>/dev/null | cut -d' ' -f1 || true)
shared_match=no
[ "$shared_sha" = "$SOURCE_SHA" ] && shared_match=yes

printf '%-6s %5s %8s %9s %8s %9s %9s %6s\n' client round seconds 'MiB/s' 'CPU s' 'RSS MiB' \
    'anon MiB' sha256
for row in "${ROWS[@]}"; do echo "$row"; done
echo "best round: $(for c in $CLIENTS; do printf '%s %s MiB/s  ' "$c" "${BEST[$c]:-0}"; done)"
size=$((SIZE_MIB << 20))
echo "shared run (web seed and peer each capped at $CAP_MIB_S MiB/s): $shared_line sha256 $shared_match"
py "print(f'  bytes from the web seed {$from_web} ({$from_web / $size:.2f} of the payload), from the peer {$from_peer} ({$from_peer / $size:.2f})')"

kit=${BEST[kit]:-0}
if [ -n "${BEST[curl]:-}" ]; then
    py "print(f'ratio webseed-kit-vs-curl: {$kit / max(${BEST[curl]}, 0.01):.2f} (target >= 0.9)')"
fi
for other in aria2c lt; do
    [ -n "${BEST[$other]:-}" ] || continue
    py "print(f'ratio webseed-kit-vs-$other: {$kit / max(${BEST[$other]}, 0.01):.2f} (target >= 1.0)')"
done
[ "$shared_match" = yes ] || { from_web=0 from_peer=0; }
py "print(f'ratio webseed-shared-from-web-seed: {$from_web / $size:.2f} (target >= 0.3)')"
py "print(f'ratio webseed-shared-from-peer: {$from_peer / $size:.2f} (target >= 0.3)')"
