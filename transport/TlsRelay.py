#!/usr/bin/env python3
"""Test support for the Windows build: the TLS side of the scripted peer.

Wine's Schannel has no server side, so a Windows test binary cannot answer TLS itself. This
native relay does it for the test's own plain scripted peer: a test connects to the control
port (written to PORT_FILE), sends "<leaf> <plain port>\n" and reads back "<tls port>\n". Until
that control connection closes, every connection to the TLS port is accepted with the
certificate tls/<leaf>.pem, and its plaintext is piped to the plain port. A handshake the client
refuses still opens (and at once closes) one plain connection, so the scripted peer moves on.

Usage: TlsRelay.py start <tls folder>   (forks, writes <tls folder>/relay.port and relay.pid)
       TlsRelay.py stop <tls folder>
"""
import os
import signal
import socket
import ssl
import struct
import sys
import threading


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass
    except ConnectionResetError:
        # Pass a reset on as a reset.
        dst.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        dst.close()
    except OSError:
        pass


def serve_connection(ctx, raw, plain_port):
    backend = socket.create_connection(("127.0.0.1", plain_port))
    try:
        raw.settimeout(30)
        tls = ctx.wrap_socket(raw, server_side=True)
        tls.settimeout(None)
    except (ssl.SSLError, OSError):
        backend.close()
        raw.close()
        return
    up = threading.Thread(target=pipe, args=(tls, backend), daemon=True)
    up.start()
    pipe(backend, tls)
    up.join(60)
    for s in (tls, backend):
        try:
            s.close()
        except OSError:
            pass


def serve_control(conn, folder):
    line = conn.makefile("r").readline().split()
    leaf, plain_port = line[0], int(line[1])
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(os.path.join(folder, leaf + ".pem"),
                        os.path.join(folder, leaf + "-key.pem"))
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    conn.sendall(b"%d\n" % listener.getsockname()[1])

    def accept_loop():
        while True:
            try:
                raw, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve_connection, args=(ctx, raw, plain_port),
                             daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    try:
        while conn.recv(1024):
            pass
    except OSError:
        pass
    listener.close()
    conn.close()


def run(folder):
    control = socket.socket()
    control.bind(("127.0.0.1", 0))
    control.listen(16)
    with open(os.path.join(folder, "relay.port.tmp"), "w") as f:
        f.write("%d\n" % control.getsockname()[1])
    os.replace(os.path.join(folder, "relay.port.tmp"), os.path.join(folder, "relay.port"))
    while True:
        conn, _ = control.accept()
        threading.Thread(target=serve_control, args=(conn, folder), daemon=True).start()


def main():
    command, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    pid_file = os.path.join(folder, "relay.pid")
    port_file = os.path.join(folder, "relay.port")
    if command == "stop":
        try:
            with open(pid_file) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        for name in (pid_file, port_file):
            try:
                os.remove(name)
            except OSError:
                pass
        return
    try:
        os.remove(port_file)
    except OSError:
        pass
    pid = os.fork()
    if pid:
        with open(pid_file, "w") as f:
            f.write(str(pid))
        # Wait until the relay listens.
        for _ in range(200):
            if os.path.exists(port_file):
                return
            threading.Event().wait(0.05)
        sys.exit("the TLS relay did not start")
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    signal.alarm(1800)  # never outlives a forgotten test run by long
    run(folder)


if __name__ == "__main__":
    main()
