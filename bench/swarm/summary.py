#!/usr/bin/python3
"""Prints the figures of one swarm benchmark from its records, the ratio lines last.

    summary.py RUN_FOLDER PREFIX SIZE HOSTS SEED_RATE PEER_RATE PIECE_SIZE CLIENT...

RUN_FOLDER/<client>/ holds per host <name>.times ("<start> <end> <status>"), <name>.cpu, the
client's "complete: <unix time>" lines in <name>.log or <name>.complete, seed_uploaded (payload
bytes the seeder sent), seed_blocks (the seeder's "<piece> <block> <peer>" per block sent, in
order; the plain seed only), verified (hosts whose file equals the payload) and cpu.before and cpu.after (the
per-core lines of /proc/stat around the swarm); RUN_FOLDER/cpus lists the cores the benchmark was
allowed, RUN_FOLDER/mtu and tcp_timestamps what a frame on the links carries. Rates are bytes per
second, as the links were capped.
"""
import os
import statistics
import sys

BLOCK = 16384
# A piece message's header before each block of payload.
BLOCK_HEADER = 13
# Ethernet, IP and TCP headers of every frame; the TCP options are the timestamps' 12 bytes.
ETHERNET, IP, TCP, TIMESTAMPS = 14, 20, 20, 12


def host_times(folder):
    """Per host: (start, end of the process, last "complete:" time or None, exit status)."""
    rows = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".times"):
            continue
        base = os.path.join(folder, name[: -len(".times")])
        with open(base + ".times") as file:
            start, end, status = file.read().split()
        completes = []
        for suffix in (".log", ".complete"):
            try:
                with open(base + suffix, errors="replace") as file:
                    completes += [float(line.split()[1]) for line in file
                                  if line.startswith("complete: ")]
            except (FileNotFoundError, ValueError, IndexError):
                pass
        rows.append((float(start), float(end), max(completes) if completes else None,
                     int(status)))
    return rows


def client_cpu(folder):
    """Mean CPU seconds, peak RSS (MiB) and mean context switches of one host's client."""
    cpu, rss, switches = [], [], []
    for name in os.listdir(folder):
        if name.endswith(".cpu"):
            with open(os.path.join(folder, name)) as file:
                fields = file.read().split()[-5:]
            cpu.append(float(fields[0]) + float(fields[1]))
            rss.append(int(fields[2]) / 1024)
            switches.append(int(fields[3]) + int(fields[4]))
    if not cpu:
        return float("nan"), float("nan"), float("nan")
    return statistics.mean(cpu), max(rss), statistics.mean(switches)


def read_number(path, default=0):
    try:
        with open(path) as file:
            return int(file.read().strip() or default)
    except FileNotFoundError:
        return default


def allowed_cores(run):
    cores = set()
    with open(os.path.join(run, "cpus")) as file:
        for part in file.read().strip().split(","):
            low, _, high = part.partition("-")
            cores.update(range(int(low), int(high or low) + 1))
    return cores


def core_ticks(path, cores):
    """(busy, total) jiffies of the given cores."""
    busy = total = 0
    with open(path) as file:
        for line in file:
            fields = line.split()
            if int(fields[0][3:]) in cores:
                ticks = [int(value) for value in fields[1:9]]
                total += sum(ticks)
                busy += sum(ticks) - ticks[3] - ticks[4]  # all but idle and iowait
    return busy, total


def busy_share(folder, cores):
    try:
        busy0, total0 = core_ticks(os.path.join(folder, "cpu.before"), cores)
        busy1, total1 = core_ticks(os.path.join(folder, "cpu.after"), cores)
    except FileNotFoundError:
        return float("nan")
    return (busy1 - busy0) / max(1, total1 - total0)


def distinct_share(folder, size, piece_size):
    """Of the first `size` bytes the seed sent, the share that were blocks it had not sent before;
    None without the seed's log."""
    path = os.path.join(folder, "seed_blocks")
    if not os.path.exists(path):
        return None
    last_piece = (size - 1) // piece_size
    sent = distinct = 0
    seen = set()
    with open(path) as file:
        for line in file:
            piece, block = (int(value) for value in line.split()[:2])
            begin = piece * piece_size + block * BLOCK
            length = min(BLOCK, size - begin) if piece == last_piece else BLOCK
            if (piece, block) not in seen:
                seen.add((piece, block))
                distinct += length
            sent += length
            if sent >= size:
                break
    return distinct / size


def client_figures(folder, size, hosts, cores, piece_size):
    rows = host_times(folder)
    first_start = min(row[0] for row in rows) if rows else 0.0
    # A host is done when its client said the file was complete; the exit follows.
    done = [(row[2] if row[2] is not None else row[1]) - first_start
            for row in rows if row[3] == 0]
    exits = [row[1] - first_start for row in rows if row[3] == 0]
    verified = read_number(os.path.join(folder, "verified"))
    complete = len(done) == hosts and verified == hosts
    return {
        "spread": (max(row[0] for row in rows) - first_start) if rows else 0.0,
        "finished": len(done),
        "verified": verified,
        "told": sum(1 for row in rows if row[2] is not None),
        "first": min(done) if done else float("nan"),
        "median": statistics.median(done) if done else float("nan"),
        # A swarm in which a host failed has no finishing time.
        "last": max(done) if complete else float("inf"),
        "exit": max(exits) if complete else float("inf"),
        "copies": read_number(os.path.join(folder, "seed_uploaded")) / size,
        "distinct": distinct_share(folder, size, piece_size),
        "busy": busy_share(folder, cores),
        "cpu": client_cpu(folder),
    }


def wire_factor(run, size, piece_size):
    """Bytes on the wire, in the frames the caps count, per payload byte sent."""
    with open(os.path.join(run, "mtu")) as file:
        mtu = int(file.read())
    with open(os.path.join(run, "tcp_timestamps")) as file:
        timestamps = file.read().strip() != "0"
    tcp = TCP + (TIMESTAMPS if timestamps else 0)
    segment = mtu - IP - tcp
    stream = 1 + BLOCK_HEADER / BLOCK  # the piece messages around the payload
    return stream * (segment + ETHERNET + IP + tcp) / segment, segment


def main():
    run, prefix, size, hosts, seed_rate, peer_rate, piece_size = sys.argv[1:8]
    clients = sys.argv[8:]
    size, hosts, piece_size = int(size), int(hosts), int(piece_size)
    seed_rate, peer_rate = float(seed_rate), float(peer_rate)
    factor, segment = wire_factor(run, size, piece_size)
    # Every payload byte a host receives crossed some capped uplink in full frames, and the seed
    # sent every piece at least once. The acknowledgements the receivers send are left out, so
    # this stays a bound.
    seed_time = size * factor / seed_rate
    share_time = hosts * size * factor / (seed_rate + hosts * peer_rate)
    bound = max(seed_time, share_time)
    mib = 1 << 20
    print("payload %d MiB, %d hosts, seed upload %.2f MiB/s, each host's upload %.2f MiB/s"
          % (size // mib, hosts, seed_rate / mib, peer_rate / mib))
    print("on the wire: %.4f bytes per payload byte (%d-byte segments, %d-byte piece headers per"
          " %d KiB block)" % (factor, segment, BLOCK_HEADER, BLOCK // 1024))
    print("bound: %.2f s (size / seed %.2f s, %d x size / all uploads %.2f s; payload alone %.2f s)"
          % (bound, seed_time, hosts, share_time, bound / factor))
    cores = allowed_cores(run)
    print("%-8s %8s %8s %8s %9s %9s %9s %9s %9s %8s %6s %9s %10s %9s %9s %s"
          % ("client", "finished", "verified", "told", "spread s", "first s", "median s",
             "last s", "exit s", "x bound", "seed x", "distinct", "CPU s/host", "RSS MiB",
             "switches", "busy of %d cores" % len(cores)))
    figures = {}
    for client in clients:
        f = client_figures(os.path.join(run, client), size, hosts, cores, piece_size)
        figures[client] = f
        distinct = "-" if f["distinct"] is None else "%.2f" % f["distinct"]
        print("%-8s %5d/%-2d %5d/%-2d %5d/%-2d %9.3f %9.2f %9.2f %9.2f %9.2f %8.2f %6.2f %9s"
              " %10.2f %9.1f %9.0f %10.0f %%"
              % (client, f["finished"], hosts, f["verified"], hosts, f["told"], hosts,
                 f["spread"], f["first"], f["median"], f["last"], f["exit"], f["last"] / bound,
                 f["copies"], distinct, f["cpu"][0], f["cpu"][1], f["cpu"][2],
                 100 * f["busy"]))
    print("(last: when the last host's client said its file was complete; exit: when the last"
          " process ended; distinct: of the first payload-size bytes the seed sent, the share it"
          " had not sent before)")
    ours = figures.get("ours")
    if ours is None:
        return
    delayed = prefix.endswith("_delay")
    if delayed:
        print("%s: ours %.2f x the bound" % (prefix, ours["last"] / bound))
    else:
        print("ratio %s_time_vs_bound: %.2f (target <= 1.2)" % (prefix, ours["last"] / bound))
    aria2c = figures.get("aria2c")
    if aria2c is not None:
        print("ratio %s_time_vs_aria2c: %.2f (target <= %s)"
              % (prefix, ours["last"] / aria2c["last"], "1.0" if delayed else "0.8"))
        if not delayed:
            print("ratio %s_cpu_per_host_vs_aria2c: %.2f (target <= 1.0)"
                  % (prefix, ours["cpu"][0] / aria2c["cpu"][0]))
    if ours["distinct"] is not None and not delayed:
        print("ratio %s_seed_distinct: %.2f (target >= 0.9)" % (prefix, ours["distinct"]))


if __name__ == "__main__":
    main()
