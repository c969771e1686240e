#!/usr/bin/env bash
# http_fetch against the curl command, side by side: a 256 MiB file from nginx on 127.0.0.1,
# seven runs each (interleaved), medians of wall time and peak RSS. http_fetch syncs the file
# before it replaces the old target; curl does not, so "curl + sync" (curl, then sync of the
# file) is shown as the like-for-like durable copy too. Then a fetch cut at 50 % by a relay: the
# bytes that reached the client across both connections (file size + 0: nothing came twice).
# "dd + sync" writes the same bytes from memory and then syncs that file alone (fdatasync): how
# fast the shared disk takes a synced copy at that moment; "curl + sync" likewise syncs only its
# own file (sync FILE is an fsync of it), never the whole machine's dirty pages. Ends with one
# "ratio" line per target.
#   bench/http_vs_curl.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-7}"
size=$((256 * 1024 * 1024))
build="$root/build-bench-net"

cmake -S "$root/bench/net" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target http_fetch_driver >/dev/null
driver="$build/http_fetch_driver"

work="$(mktemp -d /tmp/http-bench-XXXXXX)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/tmp" "$work/nginx"
head -c "$size" /dev/urandom > "$work/www/big.bin"
sync "$work/www/big.bin"  # its own pages must not burden the first runs

port="$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $work/nginx/nginx.pid; error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  sendfile on; tcp_nopush on; default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $work/www; location / { } }
}
CONF
timeout --signal=KILL 900 nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
pids+=($!)
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && break
    sleep 0.05
done
url="http://127.0.0.1:$port/big.bin"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# run <name> <command...>: appends "<ms> <peak RSS KiB>" to $work/<name>
run() {
    local name="$1"; shift
    local start end
    start="$(now_ms)"
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
    end="$(now_ms)"
    echo "$((end - start)) $(tail -n1 "$work/rss")" >> "$work/$name"
}
sync_after_curl() { curl -s -o "$1" "$url" && sync "$1"; }
# Other programs' unwritten pages make every sync on the disk wait for them: each run starts once
# the machine's dirty and write-back pages are below 256 MiB, or after 10 s.
dirty_kib() { awk '/^(Dirty|Writeback):/ {s += $2} END {print s}' /proc/meminfo; }
settle() {
    local tries=0
    while [ "$(dirty_kib)" -gt 262144 ] && [ "$tries" -lt 50 ]; do sleep 0.2; tries=$((tries + 1)); done
    echo "$(dirty_kib)" >> "$work/dirty"
}

for i in $(seq "$runs"); do
    echo old > "$work/out.fetch"
    settle
    TMPDIR="$work/tmp" run fetch "$driver" "$url" "$work/out.fetch"
    settle
    run curl curl -s -o "$work/out.curl" "$url"
    cmp -s "$work/out.fetch" "$work/www/big.bin" || { echo "http_fetch copy differs" >&2; exit 1; }
    rm -f "$work/out.fetch" "$work/out.curl"
    export -f sync_after_curl; export url
    settle
    run curlsync bash -c 'sync_after_curl "$0"' "$work/out.curl"
    rm -f "$work/out.curl"
    # How fast the shared disk takes a synced copy right now, without any network: this file's
# pages alone are synced.
    settle
    run floor dd if="$work/www/big.bin" of="$work/out.dd" bs=1M conv=fdatasync status=none
    rm -f "$work/out.dd"
done

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
col() { awk -v c="$2" '{print $c}' "$work/$1" | median; }
fetch_ms=$(col fetch 1); curl_ms=$(col curl 1); sync_ms=$(col curlsync 1); floor_ms=$(col floor 1)
fetch_rss=$(col fetch 2); curl_rss=$(col curl 2)

echo "256 MiB from nginx on 127.0.0.1, $runs runs each (ms, peak RSS KiB):"
paste -d' ' - - - - < "$work/dirty" | paste -d' ' "$work/fetch" "$work/curl" "$work/curlsync" "$work/floor" - |
    awk '{printf "  run %d: http_fetch %5d ms %6d KiB | curl %5d ms %6d KiB | curl + sync %5d ms | dd + sync %5d ms | dirty MiB at the starts %d %d %d %d\n", NR, $1, $2, $3, $4, $5, $7, $9 / 1024, $10 / 1024, $11 / 1024, $12 / 1024}'

# A fetch cut at 50 %: the relay stops the first answer after half the body.
/usr/bin/python3 "$root/bench/net/cut_proxy.py" "$work/proxy.port" "$port" $((size / 2)) "$work/proxy.report" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/proxy.port" ] && break; sleep 0.05; done
TMPDIR="$work/tmp" "$driver" "http://127.0.0.1:$(cat "$work/proxy.port")/big.bin" "$work/out.cut" >/dev/null
for _ in $(seq 200); do [ "$(wc -l < "$work/proxy.report")" -ge 2 ] && break; sleep 0.05; done
cmp -s "$work/out.cut" "$work/www/big.bin" && same="identical" || same="DIFFERENT"
awk -v b="$size" -v same="$same" '{h += $1; body += $2; n++} END {
    printf "cut at 50 %%: %d connections, body bytes on the wire %d = file size + %d (nothing may come twice), headers %d bytes; copy %s\n",
        n, body, body - b, h, same
}' "$work/proxy.report"

awk -v f="$fetch_ms" -v c="$curl_ms" -v s="$sync_ms" -v d="$floor_ms" -v fr="$fetch_rss" -v cr="$curl_rss" -v b="$size" 'BEGIN {
    printf "median: http_fetch %d ms (%.0f MiB/s, synced), curl %d ms (%.0f MiB/s), curl + sync %d ms (%.0f MiB/s)\n",
        f, b / 1048576 / (f / 1000), c, b / 1048576 / (c / 1000), s, b / 1048576 / (s / 1000)
    printf "http_fetch / curl + sync throughput: %.2f\n", s / f
    printf "dd + sync (the same bytes written from memory, then synced) %d ms (%.0f MiB/s)\n", d, b / 1048576 / (d / 1000)
    printf "peak RSS: http_fetch %d KiB, curl %d KiB\n", fr, cr
    printf "ratio http_fetch_vs_curl_throughput: %.2f (target >= 1.3)\n", c / f
    printf "ratio http_fetch_vs_curl_peak_rss: %.2f (target <= 1.5)\n", fr / cr
}'
