#!/usr/bin/env bash
# The kit's cost as the package grows: runs bench/kit_vs_peers.sh at 1 GiB, 4,100 MiB and the
# shipped package's size, then prints the kit's CPU seconds per GiB, its throughput and its peak
# RSS (mapped pages included) at each size, and one ratio line per target against the 1 GiB run.
# (4,096 MiB exactly is avoided: opentracker reads 2^32 bytes left as a seeder.)
#
#   bench/kit_sizes.sh [BUILD_FOLDER]
#
# Environment: SIZES (bytes, default "1073741824 4299161600 4681514352"), SEEDERS (default 4),
# CLIENTS (default kit), LIMIT_S (default 300). Each size makes its payload in a folder of its
# own under /tmp and removes it at the end.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SIZES=${SIZES:-1073741824 4299161600 4681514352}
RESULTS=$(mktemp /tmp/twsizes.XXXXXX)
trap 'rm -f "$RESULTS"' EXIT

for size in $SIZES; do
    echo "size $size bytes" >&2
    SIZE_BYTES=$size SEEDERS=${SEEDERS:-4} CLIENTS=${CLIENTS:-kit} RESULTS=$RESULTS \
        bash "$HERE/kit_vs_peers.sh" "$@" >&2
done

/usr/bin/python3 - "$RESULTS" <<'PYEOF'
import sys

rows = []
for line in open(sys.argv[1]):
    fields = dict(item.split('=', 1) for item in line.split())
    if fields['client'] == 'kit':
        rows.append(fields)
if not rows:
    sys.exit('no kit runs')
print(f"{'bytes':>12} {'seconds':>8} {'MiB/s':>8} {'CPU s':>7} {'CPU s/GiB':>9} {'RSS MiB':>8} "
      f"{'anon MiB':>8} sha256")
for r in rows:
    gib = int(r['size']) / 2**30
    r['cpu_gib'] = float(r['cpu']) / gib
    print(f"{r['size']:>12} {float(r['wall']):>8.2f} {float(r['speed']):>8.1f} "
          f"{float(r['cpu']):>7.2f} {r['cpu_gib']:>9.2f} {r['peak_rss_mib']:>8} "
          f"{r['peak_anon_mib']:>8} {r['match']}")
base = rows[0]
for r in rows[1:]:
    mib = int(r['size']) // 2**20
    print(f"ratio cpu-per-gib-{mib}mib-vs-1gib: {r['cpu_gib'] / max(base['cpu_gib'], 0.01):.2f} "
          f"(target <= 1.2)")
    print(f"ratio throughput-{mib}mib-vs-1gib: "
          f"{float(r['speed']) / max(float(base['speed']), 0.01):.2f} (target >= 0.8)")
for r in rows:
    mib = int(r['size']) // 2**20
    print(f"ratio peak-rss-mib-{mib}mib: {r['peak_rss_mib']} (target <= 256)")
PYEOF
