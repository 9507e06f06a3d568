"""Drives the transport benchmark against a running xplappserver (see attack.sh).

   attack.py <port> <server pid> <user>      (the user's password in $XPL_BENCH_PASSWORD)

Measures the server's memory (VmRSS, VmHWM from /proc) and the time of good calls while hostile
requests arrive: 16 MiB of hostile JSON in several forms, then 200 slowloris connections. Prints
figures and ratios against the idle server of the same run; asserts nothing."""
import json
import os
import socket
import statistics
import sys
import threading
import time

PORT = int(sys.argv[1])
PID = int(sys.argv[2])
PATH = "/call/Xpl04810.rdmExportaListaPr/GetParamGeral"
GOOD = b'{"args":[{"t":"s","v":""}]}'
MIB = 1024 * 1024
TOKEN = b""


def memory_kib():
    fields = {}
    with open(f"/proc/{PID}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                fields[name] = int(value.split()[0])
    return fields["VmRSS"], fields["VmHWM"]


def connect(timeout=30):
    sock = socket.create_connection(("127.0.0.1", PORT), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def read_status(sock):
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return int(data.split(b" ")[1]) if data.startswith(b"HTTP/1.1 ") else 0


def read_all(sock):
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk


def sign_in(user, password):
    body = json.dumps({"args": [{"t": "s", "v": user}, {"t": "s", "v": password}]}).encode()
    with connect() as sock:
        sock.sendall(b"POST /call/Xpl.rdmSessao/Entrar HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                     b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        reply = read_all(sock)
    payload = reply.split(b"\r\n\r\n", 1)[1]
    header, _, text = payload.partition(b"\n")
    if not json.loads(header).get("ok"):
        sys.exit(f"attack.py: sign-in refused: {header.decode()}")
    return text.split(b"\n")[0]


def good_call():
    """Seconds for one GetParamGeral over a fresh connection; its status (0 unless it succeeded)."""
    start = time.monotonic()
    with connect() as sock:
        sock.sendall(b"POST %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer %s\r\n"
                     b"Content-Length: %d\r\n\r\n%s" % (PATH.encode(), TOKEN, len(GOOD), GOOD))
        reply = read_all(sock)
    ok = reply.startswith(b"HTTP/1.1 200") and b'{"ok":true' in reply
    return time.monotonic() - start, 200 if ok else 0


def send_hostile(head, body_parts):
    """Sends a request head and body parts until the server stops taking them; its status."""
    with connect() as sock:
        try:
            sock.sendall(head)
            for part in body_parts:
                sock.sendall(part)
        except OSError:
            pass
        return read_status(sock)


def nested_chunks(total, chunk=64 * 1024):
    piece = b"%x\r\n%s\r\n" % (chunk, b"[" * chunk)
    for _ in range(total // chunk):
        yield piece
    yield b"0\r\n\r\n"


def hostile_cases():
    deep = b"[" * (16 * MIB)
    # The largest bodies the server takes (1 MiB), of the costliest kinds.
    flat = b'{"args":[],"x":[' + b"0," * (MIB // 2 - 16) + b"0]}"
    big_string = b'{"args":[{"t":"s","v":"' + b"x" * (MIB - 64) + b'"}]}'
    many_args = b'{"args":[' + b",".join([b'{"t":"s","v":"x"}'] * 64) + b"]}"
    chunked = b"POST %s HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" % PATH.encode()

    def plain(body):
        return (b"POST %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                % (PATH.encode(), len(body)), [body])

    return [
        ("16 MiB nested, Content-Length", *plain(deep)),
        ("16 MiB nested, chunked", chunked, nested_chunks(16 * MIB)),
        ("1 MiB flat list of zeros", *plain(flat)),
        ("1 MiB string argument", *plain(big_string)),
        ("64 arguments", *plain(many_args)),
        ("2M header lines", b"POST %s HTTP/1.1\r\n" % PATH.encode(), (b"X: y\r\n" * 65536 for _ in range(32))),
    ]


def main():
    global TOKEN
    TOKEN = sign_in(sys.argv[3], os.environ["XPL_BENCH_PASSWORD"])
    # Idle means after every worker has served (and opened its database connection): calls
    # from many clients at once, a few times over.
    for _ in range(3):
        warm = [threading.Thread(target=good_call) for _ in range(32)]
        for thread in warm:
            thread.start()
        for thread in warm:
            thread.join()
    time.sleep(0.5)
    # The sign-in's Argon2id hash took its memory earlier; peaks count from here.
    with open(f"/proc/{PID}/clear_refs", "w") as clear:
        clear.write("5")
    idle_rss, idle_hwm = memory_kib()
    base = [good_call()[0] for _ in range(50)]
    print(f"idle: rss {idle_rss} KiB, peak so far {idle_hwm} KiB; good call median "
          f"{statistics.median(base) * 1000:.2f} ms, max {max(base) * 1000:.2f} ms")

    print("hostile JSON and headers, one at a time:")
    for name, head, parts in hostile_cases():
        status = send_hostile(head, parts)
        rss, hwm = memory_kib()
        print(f"  {name:32s} status {status:3d}  peak above idle {(hwm - idle_rss) / 1024:7.1f} MiB")
    print("the same, four at once:")
    statuses = []
    threads = [threading.Thread(target=lambda c=case: statuses.append(send_hostile(c[1], c[2])))
               for _ in range(4) for case in hostile_cases()[:4]]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    rss, hwm = memory_kib()
    print(f"  16 requests, statuses {sorted(set(statuses))}: peak above idle {(hwm - idle_rss) / 1024:.1f} MiB")

    print("200 slowloris connections (one header byte every 0.5 s) beside good calls:")
    stop = threading.Event()
    slow_statuses = []

    def slowloris():
        try:
            sock = connect(timeout=60)
        except OSError:
            slow_statuses.append(-1)
            return
        with sock:
            head = b"POST %s HTTP/1.1\r\nHost: x\r\nX-Slow: " % PATH.encode()
            try:
                for i in range(200):
                    if stop.is_set():
                        break
                    sock.sendall(head[i % len(head):i % len(head) + 1])
                    time.sleep(0.5)
                sock.settimeout(5)
                slow_statuses.append(read_status(sock))
            except OSError:
                slow_statuses.append(-1)

    slow = [threading.Thread(target=slowloris) for _ in range(200)]
    for thread in slow:
        thread.start()
    time.sleep(2)
    under = []
    for _ in range(50):
        seconds, status = good_call()
        under.append(seconds if status == 200 else float("inf"))
        time.sleep(0.05)
    rss_attack, _ = memory_kib()
    stop.set()
    for thread in slow:
        thread.join()
    print(f"  good calls: median {statistics.median(under) * 1000:.2f} ms, max {max(under) * 1000:.2f} ms "
          f"(idle max {max(base) * 1000:.2f} ms); answered {sum(s != float('inf') for s in under)}/50; "
          f"server rss during the attack {rss_attack} KiB")
    print(f"  slow connections' ends: {sorted(set(slow_statuses))} (408: cut by RequestTimeoutSeconds)")

    time.sleep(1)
    for _ in range(5):
        good_call()
    rss_after, hwm = memory_kib()
    print(f"after the attacks: rss {rss_after} KiB = {rss_after / idle_rss:.3f} x idle; "
          f"peak {hwm} KiB = {(hwm - idle_rss) / 1024:.1f} MiB above idle")


main()
