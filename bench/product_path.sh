#!/usr/bin/env bash
# The product path: tw-download-headless-demo downloading the demo product's package (three
# files) from a product server on 127.0.0.1 (nginx: the information file, the signed archives,
# the files as web seeds, the statistics endpoint) with one seeding peer per file, no rate caps;
# then aria2c fetching the same three torrents one after another. Both are timed as whole
# processes, and the program's time is broken down: start-up, the information file's and the
# archives' fetches, each file's transfer (archive in hand to the kit's own completion), the
# polls' waits between files (completion to the next archive's fetch) and the end (the last
# completion to the process's exit: the poll that notices it, the release, the report drain).
# Printed, no target.
#
#   bench/product_path.sh [BUILD_FOLDER]
#
# Runs inside a network namespace of its own (root or unprivileged user namespaces).
# Environment: SIZES_MIB (default "128 96 32", the demo's data1.pak, data2.pak, setup.exe),
# LIMIT_S (default 300).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${1:-$ROOT/build-bench}

. "$HERE/common.sh"
bench_enter_namespace tw-download-headless-demo tw-publish tw_seeder

SIZES_MIB=${SIZES_MIB:-128 96 32}
LIMIT_S=${LIMIT_S:-300}
NAMES=(data1.pak data2.pak setup.exe)
PY=/usr/bin/python3
PORT=18238  # the demo product's server
TRACKER_PORT=6969
RELEASE=bench-1
PROGRAM=$BUILD/DownloadManager/headless/tw-download-headless-demo
ip link set lo up

bench_work_folder twproduct
mkdir -p "$WORK"/{files,www,nginx,tracker,home,config,data,cache,state,runtime,tmp,save,aria}
chmod 700 "$WORK/runtime"

i=0
FILES=()
for mib in $SIZES_MIB; do
    head -c "$((mib << 20))" /dev/urandom >"$WORK/files/${NAMES[$i]}"
    FILES+=("$WORK/files/${NAMES[$i]}")
    i=$((i + 1))
done
chmod 755 "$WORK/files/setup.exe" 2>/dev/null || true
"$BUILD/DownloadManager/publish/tw-publish" release \
    --product "$ROOT/DownloadManager/res/products/demo/product.ini" \
    --key "$ROOT/tests/keys/update-test.key" --base-url "http://127.0.0.1:$PORT/demo" \
    --out "$WORK/www/demo" --release "$RELEASE" \
    --tracker "http://127.0.0.1:$TRACKER_PORT/announce" "${FILES[@]}" |
    awk '$1 == "torrent" { print $2 }' >"$WORK/tracker/whitelist"
chmod 755 "$WORK/tracker" && chmod 644 "$WORK/tracker/whitelist"
RELEASE_DIR=$WORK/www/demo/releases/$RELEASE

bench_start_nginx 1800 '$msec $request_time $request_uri $status $body_bytes_sent' \
    'location = /demo/log.php { return 200 ""; }'
(cd "$WORK/tracker" && exec timeout --signal=KILL 1800 opentracker -i 127.0.0.1 \
    -p $TRACKER_PORT -P $TRACKER_PORT -d "$WORK/tracker" -w whitelist >/dev/null 2>&1) &
PIDS+=($!)
for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/$TRACKER_PORT) 2>/dev/null && break
    sleep 0.05
done
for i in "${!NAMES[@]}"; do
    "$BUILD/tests/fixtures/tw_seeder" --torrent "$RELEASE_DIR/${NAMES[$i]}.torrent" \
        --folder "$RELEASE_DIR" --bind 127.0.0.$((2 + i)) --port 7000 --lifetime 1800 \
        --status "$WORK/seeder$i.status" >"$WORK/seeder$i.log" 2>&1 &
    PIDS+=($!)
done
for i in "${!NAMES[@]}"; do
    for _ in $(seq 600); do
        grep -q 'seeding=1' "$WORK/seeder$i.status" 2>/dev/null && break
        sleep 0.1
    done
done
sleep 2  # the seeders' first announces reach the tracker

# The program, its lines stamped with the wall clock as they come.
echo "running tw-download-headless-demo" >&2
: >"$WORK/nginx/access.log"
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$WORK/home" \
    XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" \
    XDG_STATE_HOME="$WORK/state" XDG_RUNTIME_DIR="$WORK/runtime" TMPDIR="$WORK/tmp" \
    timeout --signal=KILL "$LIMIT_S" "$PY" "$HERE/measure.py" "$WORK/program.measure" \
    "$PY" -c '
import subprocess, sys, time
start = time.time()
print(f"{start:.6f} start", flush=True)
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, text=True, errors="replace")
for line in child.stdout:
    print(f"{time.time():.6f} {line.rstrip()}", flush=True)
status = child.wait()
print(f"{time.time():.6f} exit {status}", flush=True)
' "$PROGRAM" --save-folder "$WORK/save" --timings >"$WORK/program.lines" 2>"$WORK/program.err" ||
    true
cp "$WORK/nginx/access.log" "$WORK/program.access"
program_ok=yes
for i in "${!NAMES[@]}"; do
    cmp -s "$WORK/save/${NAMES[$i]}" "$WORK/files/${NAMES[$i]}" || program_ok=no
done

echo "running aria2c" >&2
torrents=()
for name in "${NAMES[@]}"; do
    torrents+=("http://127.0.0.1:$PORT/demo/releases/$RELEASE/$name.torrent")
done
timeout --signal=KILL "$LIMIT_S" "$PY" "$HERE/measure.py" "$WORK/aria.measure" \
    aria2c -Z -j 1 --enable-dht=false --enable-dht6=false --bt-enable-lpd=false \
    --enable-peer-exchange=false --seed-time=0 --file-allocation=falloc --summary-interval=0 \
    --console-log-level=error --listen-port=6882 --dir="$WORK/aria" "${torrents[@]}" \
    >"$WORK/aria.out" 2>&1 || true
aria_ok=yes
for i in "${!NAMES[@]}"; do
    cmp -s "$WORK/aria/${NAMES[$i]}" "$WORK/files/${NAMES[$i]}" || aria_ok=no
done

total_mib=0
for mib in $SIZES_MIB; do total_mib=$((total_mib + mib)); done
echo "the demo package: ${NAMES[*]} ($SIZES_MIB MiB), web seeds on 127.0.0.1:$PORT and one peer each, no caps"
echo "tw-download-headless-demo: $(cat "$WORK/program.measure") files ${program_ok}"
echo "aria2c -Z -j 1 (the three torrents in turn): $(cat "$WORK/aria.measure") files ${aria_ok}"
"$PY" - "$WORK/program.lines" "$WORK/program.access" "$total_mib" "${NAMES[@]}" <<'EOF'
import sys

lines_path, access_path, total_mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sys.argv[4:]
lines = []
for raw in open(lines_path, errors="replace"):
    stamp, _, text = raw.rstrip("\n").partition(" ")
    lines.append((float(stamp), text))
start = lines[0][0]
end = lines[-1][0]
completes = [float(text.split()[1]) for _, text in lines if text.startswith("complete: ")]
ended = next((stamp for stamp, text in lines if text.startswith("end: ")), end)
requests = []
for raw in open(access_path):
    msec, took, uri, status, size = raw.split()[:5]
    requests.append((float(msec) - float(took), float(msec), uri))
info = [r for r in requests if "/config/" in r[2] and not r[2].endswith(".minisig")]
archives = {name: [r for r in requests if r[2].endswith("/" + name + ".zip")] for name in names}
rows = []
first_request = min(r[0] for r in requests) if requests else start
rows.append(("start-up (to the first request)", first_request - start))
if info:
    rows.append(("information file fetches", sum(r[1] - r[0] for r in info)))
for i, name in enumerate(names):
    fetched = archives[name]
    if fetched:
        rows.append((f"{name}: archive fetch", sum(r[1] - r[0] for r in fetched)))
    if i < len(completes) and fetched:
        rows.append((f"{name}: transfer (archive in hand to the kit's completion)",
                     completes[i] - max(r[1] for r in fetched)))
    if i + 1 < len(names) and i < len(completes) and archives[names[i + 1]]:
        rows.append((f"{name}: wait (completion to the next archive's fetch)",
                     min(r[0] for r in archives[names[i + 1]]) - completes[i]))
if completes:
    rows.append(("end: the last completion to \"end:\" (the poll that notices it)",
                 ended - completes[-1]))
    rows.append(("end: \"end:\" to the exit (release, report drain, shutdown)", end - ended))
print(f"the program's {end - start:.2f} s, broken down:")
for label, seconds in rows:
    print(f"  {label:70s} {seconds:7.3f} s")
transfer = sum(s for label, s in rows if "transfer" in label)
print(f"  transfers together {transfer:.2f} s ({total_mib / transfer if transfer else 0:.0f} MiB/s);"
      f" everything else {end - start - transfer:.2f} s")
EOF
