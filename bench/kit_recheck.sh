#!/usr/bin/env bash
# The kit's re-check of a complete package: the data present, no resume file. Times the kit's
# whole process until it seeds, once with the payload in the page cache and once after the cache
# is dropped, against the time one core takes to SHA-1 the payload (`openssl speed -evp sha1`,
# 16 KiB blocks, measured in the same run). After the cold run, the same file is read cold again
# with the kit's read pattern and no hashing (bench/cold_read.py): what the disk gives a check.
#
#   bench/kit_recheck.sh [BUILD_FOLDER]
#
# Needs root for the cold run (it writes /proc/sys/vm/drop_caches; without root only the warm run
# is made). Runs in a network namespace of its own. Environment: SIZE_BYTES (default the shipped
# package's 4681514352), PIECE_KIB (default 4096), LIMIT_S (default 300).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
BUILD=${1:-$ROOT/build-bench}

. "$HERE/common.sh"
bench_enter_namespace kit_bench

SIZE_BYTES=${SIZE_BYTES:-4681514352}
PIECE_KIB=${PIECE_KIB:-4096}
LIMIT_S=${LIMIT_S:-300}
PY=/usr/bin/python3
ip link set lo up 2>/dev/null || true

WORK=$(mktemp -d /tmp/twrecheck.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
echo "payload: $SIZE_BYTES bytes, pieces of $PIECE_KIB KiB, in $WORK" >&2
"$ROOT/tests/fixtures/make-payload.sh" "$WORK/data" payload.bin 0 --size-bytes "$SIZE_BYTES" \
    --piece-kib "$PIECE_KIB" >/dev/null
mv "$WORK/data/payload.bin.torrent" "$WORK/payload.torrent"

# One core's SHA-1 rate, in bytes per second, at the 16 KiB block size.
sha1_rate=$(openssl speed -evp sha1 -seconds 3 2>/dev/null | awk '/^sha1/ {print $NF}' | tr -d k)
ceiling=$($PY -c "print(f'{$SIZE_BYTES / ($sha1_rate * 1000):.2f}')")
echo "one core's SHA-1: $sha1_rate kB/s, $ceiling s for the payload"

recheck() {  # label
    timeout --signal=KILL "$LIMIT_S" "$PY" "$HERE/measure.py" "$WORK/measure.txt" \
        "$BUILD/bench/kit_bench" "$WORK/payload.torrent" "$WORK/data" \
        >"$WORK/$1.out" 2>"$WORK/$1.err" || true
    local line
    line=$(cat "$WORK/measure.txt" 2>/dev/null || echo "wall=$LIMIT_S cpu=0 status=timeout")
    rm -f "$WORK/measure.txt"
    grep -q 'state=6' "$WORK/$1.out" || line="$line not-seeding"
    echo "$1: $line"
    RESULT[$1]=$(echo "$line" | sed -n 's/.*wall=\([0-9.]*\).*/\1/p')
    grep -q not-seeding <<<"$line" && RESULT[$1]=$LIMIT_S
    return 0
}

declare -A RESULT
cat "$WORK/data/payload.bin" >/dev/null  # the page cache holds the payload
recheck warm
COLD=
if sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
    recheck cold
    COLD=1
    # The disk's own part: the same file read cold the way the kit's four disk threads read it.
    sync && echo 3 >/proc/sys/vm/drop_caches
    read_line=$($PY "$HERE/cold_read.py" "$WORK/data/payload.bin" $((PIECE_KIB << 10)) 4)
    read_s=$(echo "$read_line" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
    $PY -c "print(f'cold read of the same file, the kit read pattern (4 threads, WILLNEED per piece, 128 KiB reads), no hashing: {$read_s:.2f} s ({$SIZE_BYTES / $read_s / 1e6:.0f} MB/s); the cold check took {${RESULT[cold]} / $read_s:.2f} x that')"
else
    echo "cold: skipped (the page cache cannot be dropped without root)"
fi
$PY -c "print(f'ratio recheck-warm-vs-one-core-sha1: {$ceiling / ${RESULT[warm]}:.2f} (target >= 0.8)')"
if [ -n "$COLD" ]; then
    $PY -c "print(f'ratio recheck-cold-vs-one-core-sha1: {$ceiling / ${RESULT[cold]}:.2f} (target >= 0.8)')"
fi
