#!/usr/bin/python3
"""Seeds one torrent for the swarm benchmark, optionally as a super seed.

    seeder.py --torrent FILE --folder DIR --bind ADDRESS --port N --status FILE
              [--super] [--lifetime SECONDS]

A super seed offers each peer one piece at a time and a new one only once the last has been
passed on, so that the first copy, not several, comes from it. The status file is rewritten
every half second with "port=<listen port> seeding=<0 or 1> uploaded=<payload bytes>
peers=<connections>".
"""
import argparse
import os
import signal
import time

import libtorrent as lt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--torrent", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--bind", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--status", required=True)
    parser.add_argument("--super", action="store_true")
    parser.add_argument("--lifetime", type=int, default=600)
    args = parser.parse_args()
    signal.alarm(args.lifetime)  # ends us if the benchmark cannot

    session = lt.session({
        "listen_interfaces": "%s:%d" % (args.bind, args.port),
        "outgoing_interfaces": args.bind,
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "alert_mask": lt.alert.category_t.error_notification,
    })
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(args.torrent)
    params.save_path = args.folder
    params.flags &= ~(lt.torrent_flags.paused | lt.torrent_flags.auto_managed)
    if args.super:
        params.flags |= lt.torrent_flags.super_seeding
    handle = session.add_torrent(params)
    temporary = args.status + ".tmp"
    while True:
        session.pop_alerts()
        status = handle.status()
        with open(temporary, "w") as file:
            file.write("port=%d seeding=%d uploaded=%d peers=%d\n"
                       % (session.listen_port(), status.is_seeding, status.total_payload_upload,
                          status.num_peers))
        os.replace(temporary, args.status)
        time.sleep(0.5)


if __name__ == "__main__":
    main()
