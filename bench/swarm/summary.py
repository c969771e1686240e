#!/usr/bin/python3
"""Prints the figures of one swarm benchmark from its records, the ratio lines last.

    summary.py RUN_FOLDER PREFIX SIZE HOSTS SEED_RATE PEER_RATE CLIENT...

RUN_FOLDER/<client>/ holds per host <name>.times ("<start> <end> <status>"), seed_uploaded
(payload bytes the seeder sent), verified (hosts whose file equals the payload) and cpu.before
and cpu.after (the per-core lines of /proc/stat around the swarm); RUN_FOLDER/cpus lists the cores
the benchmark was allowed. Rates are bytes per second, as the links were capped.
"""
import os
import statistics
import sys


def host_times(folder):
    rows = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".times"):
            with open(os.path.join(folder, name)) as file:
                start, end, status = file.read().split()
            rows.append((float(start), float(end), int(status)))
    return rows


def client_cpu(folder):
    """Mean CPU seconds and peak RSS (MiB) of one host's client."""
    cpu, rss = [], []
    for name in os.listdir(folder):
        if name.endswith(".cpu"):
            with open(os.path.join(folder, name)) as file:
                fields = file.read().split()[-3:]
            cpu.append(float(fields[0]) + float(fields[1]))
            rss.append(int(fields[2]) / 1024)
    return (statistics.mean(cpu), max(rss)) if cpu else (float("nan"), float("nan"))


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


def client_figures(folder, size, hosts, cores):
    rows = host_times(folder)
    first_start = min(row[0] for row in rows) if rows else 0.0
    done = [row[1] - first_start for row in rows if row[2] == 0]
    verified = read_number(os.path.join(folder, "verified"))
    complete = len(done) == hosts and verified == hosts
    return {
        "spread": (max(row[0] for row in rows) - first_start) if rows else 0.0,
        "finished": len(done),
        "verified": verified,
        "first": min(done) if done else float("nan"),
        "median": statistics.median(done) if done else float("nan"),
        # A swarm in which a host failed has no finishing time.
        "last": max(done) if complete else float("inf"),
        "copies": read_number(os.path.join(folder, "seed_uploaded")) / size,
        "busy": busy_share(folder, cores),
        "cpu": client_cpu(folder),
    }


def main():
    run, prefix, size, hosts, seed_rate, peer_rate = sys.argv[1:7]
    clients = sys.argv[7:]
    size, hosts = int(size), int(hosts)
    seed_rate, peer_rate = float(seed_rate), float(peer_rate)
    bound = max(size / seed_rate, hosts * size / (seed_rate + hosts * peer_rate))
    mib = 1 << 20
    print("payload %d MiB, %d hosts, seed upload %.1f MiB/s, each host's upload %.1f MiB/s"
          % (size // mib, hosts, seed_rate / mib, peer_rate / mib))
    print("theoretical bound: %.2f s (size / seed %.2f s, %d x size / all uploads %.2f s)"
          % (bound, size / seed_rate, hosts, hosts * size / (seed_rate + hosts * peer_rate)))
    cores = allowed_cores(run)
    print("%-8s %8s %8s %9s %9s %9s %9s %8s %6s %9s %9s %s"
          % ("client", "finished", "verified", "spread s", "first s", "median s", "last s",
             "x bound", "seed x", "CPU s/host", "RSS MiB", "busy of %d cores" % len(cores)))
    figures = {}
    for client in clients:
        f = client_figures(os.path.join(run, client), size, hosts, cores)
        figures[client] = f
        print("%-8s %5d/%-2d %5d/%-2d %9.3f %9.2f %9.2f %9.2f %8.2f %6.2f %10.2f %9.1f %10.0f %%"
              % (client, f["finished"], hosts, f["verified"], hosts, f["spread"], f["first"],
                 f["median"], f["last"], f["last"] / bound, f["copies"], f["cpu"][0],
                 f["cpu"][1], 100 * f["busy"]))
    ours = figures.get("ours")
    if ours is None:
        return
    print("ratio %s_time_vs_bound: %.2f (target <= 1.3)" % (prefix, ours["last"] / bound))
    if "aria2c" in figures:
        print("ratio %s_time_vs_aria2c: %.2f (target <= 1.0)"
              % (prefix, ours["last"] / figures["aria2c"]["last"]))
    print("ratio %s_seed_copies: %.2f (target <= 1.5)" % (prefix, ours["copies"]))


if __name__ == "__main__":
    main()
