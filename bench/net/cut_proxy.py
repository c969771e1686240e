#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 in front of an HTTP server, for the interrupted-fetch measurement.

The first connection is cut once `cut_at` body bytes of its answer have reached the client;
later connections are relayed whole. For each connection it appends "<header bytes> <body
bytes>" (bytes sent to the client) to the report file. Ends by itself after two minutes.

    cut_proxy.py <port file> <upstream port> <cut_at> <report file>
"""
import select
import signal
import socket
import sys
import threading


def relay(client, upstream_port, cut_at, report, lock):
    upstream = socket.create_connection(("127.0.0.1", upstream_port))
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(65536)
        if not data:
            break
        head += data
    upstream.sendall(head)
    header_bytes = body_bytes = 0
    in_head = True
    pending = b""
    try:
        while True:
            readable, _, _ = select.select([upstream, client], [], [], 30)
            if not readable:
                break
            if client in readable and not client.recv(65536):
                break  # the client has all it wanted and hung up
            if upstream not in readable:
                continue
            data = upstream.recv(65536)
            if not data:
                break
            if in_head:
                pending += data
                end = pending.find(b"\r\n\r\n")
                if end < 0:
                    continue
                client.sendall(pending[: end + 4])
                header_bytes = end + 4
                data = pending[end + 4 :]
                in_head = False
            if cut_at is not None:
                data = data[: max(0, cut_at - body_bytes)]
            client.sendall(data)
            body_bytes += len(data)
            if cut_at is not None and body_bytes >= cut_at:
                break
    except OSError:
        pass  # the client went away once it had everything
    finally:
        upstream.close()
        client.close()
        with lock, open(report, "a") as out:
            out.write(f"{header_bytes} {body_bytes}\n")


def main():
    port_file, upstream_port, cut_at, report = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    signal.alarm(120)
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    with open(port_file, "w") as out:
        out.write(str(server.getsockname()[1]))
    lock = threading.Lock()
    first = True
    while True:
        client, _ = server.accept()
        threading.Thread(
            target=relay, args=(client, upstream_port, cut_at if first else None, report, lock)
        ).start()
        first = False


if __name__ == "__main__":
    main()
