#!/usr/bin/env bash
# Fault trials of the fetch engine, the settings store and the whole headless program, one table
# row each: how many trials ran, how many went well and how many lost, corrupted or froze
# anything. Everything runs on 127.0.0.1 or in network namespaces the drivers make, each row
# under a time limit.
#
#   bench/faults.sh [ROW...]      rows: http no-validator kill settings corrupt disk-full
#                                       slow-server window server-gone seeder-gone self-update
#                                       folder-gone resume-no-webseed webseed-back over-long
#                                       shared-folder
#                                       (default: all)
#
# WORKERS (default 4) trials of a program row run side by side, each in a namespace of its own.
# Builds into build-faults/ (JOBS parallel jobs, default 6); each row's log is
# build-faults/faults/<row>.log. Needs root or user namespaces (network and mount namespaces);
# shared-folder needs root, to make a second user (useradd) that plants its files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-faults"
workers="${WORKERS:-4}"
jobs="${JOBS:-6}"

# row -> "what it is|minutes allowed|driver and arguments"
declare -A rows=(
    [http]="HTTP fetch, fault-injecting server (27 cases × 4)|10|fault_http 4"
    [no-validator]="HTTP fetch: same-size change without validators (8 × 4)|5|fault_http 4 no-validator"
    [kill]="BitTorrent: SIGKILL during 1 GiB, then a restart|40|fault_program kill 20 $workers"
    [settings]="settings store: SIGKILL during writes|10|fault_settings 1000"
    [corrupt]="a peer corrupting 1 piece in 10 beside a good one|15|fault_program corrupt 3 3"
    [disk-full]="disk full during the transfer, then space freed|15|fault_program disk-full 3 3"
    [slow-server]="statistics black-holed, product server at 1 byte/s|10|fault_program slow-server 3 3"
    [window]="the window answers clicks, statistics black-holed, server at 1 byte/s|5|fault_window 10"
    [server-gone]="product server gone after the archives, then back|15|fault_program server-gone 3 3"
    [seeder-gone]="seeder gone mid-file (web seed only), then back|15|fault_program seeder-gone 3 3"
    [self-update]="killed during the self-update, then started: no hidden file|15|fault_self_update 24"
    [folder-gone]="save folder removed mid-download, then a new start|15|fault_program folder-gone 3 3"
    [resume-no-webseed]="a resume file without the web seed, then a new start|20|fault_program resume-no-webseed 4 2"
    [webseed-back]="web seed failing, then good (404, 503, reset, 1 B/s)|15|fault_program webseed-back 8 4"
    [over-long]="a 2 GiB information file and signature|10|fault_program over-long 4 2"
    [shared-folder]="shared save folder: a planted link, another user's copy|10|fault_program shared-folder 4 2"
)
order=(http no-validator kill settings corrupt disk-full slow-server window server-gone seeder-gone
    self-update folder-gone resume-no-webseed webseed-back over-long shared-folder)
selected=("$@")
[ $# -gt 0 ] || selected=("${order[@]}")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fault_http fault_settings fault_program fault_window \
    fault_self_update \
    tw_seeder tw-download-headless-demo tw-download-demo >/dev/null
mkdir -p "$build/faults"

results=()
failed=0
for row in "${selected[@]}"; do
    [ -n "${rows[$row]:-}" ] || { echo "no row $row" >&2; exit 64; }
    IFS='|' read -r title minutes command <<<"${rows[$row]}"
    log="$build/faults/$row.log"
    echo "== $row: $title"
    start=$SECONDS
    # shellcheck disable=SC2086
    timeout --signal=KILL "$((minutes * 60))" "$build/bench/faults/"$command >"$log" 2>&1 || true
    line="$(grep -E '^row [a-z-]+: trials=' "$log" | tail -n1 || true)"
    if [ -z "$line" ]; then
        line="row $row: trials=0 good=0 bad=1 (no result within $minutes min)"
    fi
    grep -E 'BAD' "$log" | head -n 5 || true
    trials="$(sed -E 's/.*trials=([0-9]+).*/\1/' <<<"$line")"
    good="$(sed -E 's/.*good=([0-9]+).*/\1/' <<<"$line")"
    bad="$(sed -E 's/.*bad=([0-9]+).*/\1/' <<<"$line")"
    [ "$bad" -eq 0 ] && [ "$trials" -gt 0 ] || failed=1
    results+=("$(printf '%-60s %7s %6s %5s %7s' "$title" "$trials" "$good" "$bad" "$((SECONDS - start))")")
done

echo
printf '%-60s %7s %6s %5s %7s\n' "row" "trials" "good" "bad" "seconds"
printf '%s\n' "${results[@]}"
exit "$failed"
