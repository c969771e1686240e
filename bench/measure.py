#!/usr/bin/python3
"""Runs a command and reports what it cost: wall seconds of the whole process tree (start to exit,
to the millisecond), CPU seconds of the tree, peak resident memory (VmHWM, file and mapped pages
included, the largest of the tree) and peak anonymous memory (RssAnon summed over the tree, sampled
every 50 ms).

    measure.py OUTPUT_FILE COMMAND...

Writes "wall=<s> cpu=<s> peak_rss_mib=<MiB> peak_anon_mib=<MiB> status=<exit status>" to
OUTPUT_FILE; the command's own output passes through.
"""
import os
import resource
import subprocess
import sys
import threading
import time


def tree(root):
    """The pids of root and all its descendants."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    return pids


def memory_kib(pid, field):
    try:
        with open(f'/proc/{pid}/status') as status:
            for line in status:
                if line.startswith(field + ':'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Sampler(threading.Thread):
    """Samples the tree's memory until told to stop; the wall clock does not depend on it."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak_anon, self.peak_hwm = pid, 0, 0
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.wait(0.05):
            pids = tree(self.pid)
            self.peak_anon = max(self.peak_anon, sum(memory_kib(p, 'RssAnon') for p in pids))
            self.peak_hwm = max(self.peak_hwm, max(memory_kib(p, 'VmHWM') for p in pids))


def main():
    output, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    process = subprocess.Popen(command)
    sampler = Sampler(process.pid)
    sampler.start()
    process.wait()
    wall = time.monotonic() - start
    sampler.stopped.set()
    sampler.join()
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    peak_rss = max(sampler.peak_hwm, usage.ru_maxrss)
    with open(output, 'w') as out:
        out.write(f'wall={wall:.3f} cpu={usage.ru_utime + usage.ru_stime:.2f} '
                  f'peak_rss_mib={peak_rss / 1024:.0f} peak_anon_mib={sampler.peak_anon / 1024:.0f} '
                  f'status={process.returncode}\n')


if __name__ == '__main__':
    main()
