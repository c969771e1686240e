#!/usr/bin/python3
"""A plain libtorrent client (the Python binding, one session, default settings unless told):
downloads one torrent and exits as soon as it is complete.

    lt_client.py TORRENT SAVE_FOLDER [default|tcp|utp]

"tcp" turns uTP off both ways, so the client reaches the seeder over TCP; "utp" turns TCP off
both ways and leaves every other setting at its default.
"""
import sys

import libtorrent as lt


def main():
    torrent, save = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else 'default'
    settings = {
        'listen_interfaces': '0.0.0.0:6881,[::]:6881',
        'enable_dht': False,
        'enable_lsd': False,
        'enable_upnp': False,
        'enable_natpmp': False,
        'alert_mask': lt.alert.category_t.status_notification,
    }
    if mode == 'tcp':
        settings['enable_outgoing_utp'] = False
        settings['enable_incoming_utp'] = False
    elif mode == 'utp':
        settings['enable_outgoing_tcp'] = False
        settings['enable_incoming_tcp'] = False
    session = lt.session(settings)
    handle = session.add_torrent({'ti': lt.torrent_info(torrent), 'save_path': save})
    # Woken by the engine's alerts, checked at least every 10 ms: the exit follows the
    # completion closely.
    while not handle.status().is_seeding:
        session.wait_for_alert(10)
        session.pop_alerts()
    print(f'done={handle.status().total_done}')


if __name__ == '__main__':
    main()
