#!/usr/bin/python3
"""Reads a payload file the way the kit's disk threads read it for a check, and nothing more:
THREADS threads, piece p on thread p % THREADS, each piece first announced to the system as
needed whole (WILLNEED), then read in CHUNK-byte reads. No hashing: what the disk gives.

    cold_read.py FILE PIECE_BYTES [THREADS] [CHUNK]

Prints "seconds=<s> bytes=<n>".
"""
import os
import sys
import threading
import time


def read_pieces(path, piece, first, step, chunk, count):
    fd = os.open(path, os.O_RDONLY)
    buffer = bytearray(chunk)
    view = memoryview(buffer)
    size = os.fstat(fd).st_size
    got = 0
    try:
        for index in range(first, (size + piece - 1) // piece, step):
            start = index * piece
            end = min(start + piece, size)
            os.posix_fadvise(fd, start, end - start, os.POSIX_FADV_WILLNEED)
            for offset in range(start, end, chunk):
                got += os.preadv(fd, [view[:min(chunk, end - offset)]], offset)
    finally:
        os.close(fd)
    count[first] = got


def main():
    path, piece = sys.argv[1], int(sys.argv[2])
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    chunk = int(sys.argv[4]) if len(sys.argv) > 4 else 128 << 10
    count = [0] * threads
    start = time.monotonic()
    workers = [threading.Thread(target=read_pieces, args=(path, piece, i, threads, chunk, count))
               for i in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    print(f"seconds={time.monotonic() - start:.3f} bytes={sum(count)}")


if __name__ == "__main__":
    main()
