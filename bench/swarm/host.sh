#!/usr/bin/env bash
# One downloader host's run inside its namespace: says it is ready, waits at the start gate, runs
# the client for at most LIMIT seconds and records "<start> <end> <exit status>" (epoch seconds)
# and, in RECORD.cpu, the client's "<user seconds> <system seconds> <peak RSS KiB> <voluntary
# context switches> <involuntary ones>".
#   host.sh RECORD GATE LIMIT COMMAND...
record=$1 gate=$2 limit=$3
shift 3
: >"$record.ready"
# The gate opens for all hosts at once; a short poll keeps the start spread to a few ms.
for _ in $(seq 6000); do
    [ -e "$gate" ] && break
    sleep 0.005
done
[ -e "$gate" ] || exit 1
start=$EPOCHREALTIME
/usr/bin/time -f '%U %S %M %w %c' -o "$record.cpu" timeout -k 5 "$limit" "$@" >"$record.log" 2>&1
status=$?
echo "$start $EPOCHREALTIME $status" >"$record.times"
