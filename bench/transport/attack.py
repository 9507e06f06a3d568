"""Drives the transport benchmark against a running xplappserver (see attack.sh).

   attack.py <port> <server pid> <user>      (the user's password in $XPL_BENCH_PASSWORD)

Measures the server's memory (VmRSS, VmHWM from /proc) and the time of good calls while hostile
requests arrive: 16 MiB of hostile JSON in several forms, then 200 slowloris connections; then
the crowd attacks: guesses of another account's password with own sign-ins between them, 8 and 64
clients reading a 200,000-row reply 1 KiB every 5 s, and one address holding every connection it
may. Prints figures and ratios against the idle server of the same run; asserts nothing."""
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


def connect(timeout=30, source=None):
    sock = socket.create_connection(("127.0.0.1", PORT), timeout=timeout,
                                    source_address=(source, 0) if source else None)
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


def try_sign_in(user, password, source=None):
    """The sign-in's reply header (a dict) and its token (empty when refused)."""
    body = json.dumps({"args": [{"t": "s", "v": user}, {"t": "s", "v": password}]}).encode()
    with connect(source=source) as sock:
        sock.sendall(b"POST /call/Xpl.rdmSessao/Entrar HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                     b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
        reply = read_all(sock)
    payload = reply.split(b"\r\n\r\n", 1)[1]
    header, _, text = payload.partition(b"\n")
    header = json.loads(header)
    return header, text.split(b"\n")[0] if header.get("ok") else b""


def sign_in(user, password):
    header, token = try_sign_in(user, password)
    if not token:
        sys.exit(f"attack.py: sign-in refused: {header}")
    return token


def good_call(source=None):
    """Seconds for one GetParamGeral over a fresh connection; its status (0 unless it succeeded)."""
    start = time.monotonic()
    with connect(source=source) as sock:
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

    crowd_attacks(idle_rss)


def ping(source=None):
    """Seconds for one connect check over a fresh connection; inf when it was not answered."""
    start = time.monotonic()
    try:
        with connect(timeout=30, source=source) as sock:
            sock.sendall(b"GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            reply = read_all(sock)
    except OSError:
        return float("inf")
    return time.monotonic() - start if reply.endswith(b"pong") else float("inf")


def guesses_checked(seconds, rounds_of, sources):
    """Guesses of the victim's password whose hash was checked within seconds, with the attacker's
    own sign-in after every rounds_of guesses, spread over the source addresses in turn."""
    checked = refused = 0
    own_ok = 0
    start = time.monotonic()
    i = 0
    while time.monotonic() - start < seconds:
        source = sources[i % len(sources)]
        header, _ = try_sign_in("vitima", f"palpite-{i}", source)
        if "inválidos" in header.get("error", ""):
            checked += 1
        else:
            refused += 1
        i += 1
        if i % rounds_of == 0:
            own_ok += bool(try_sign_in("intruso", os.environ["XPL_INTRUDER_PASSWORD"], source)[1])
    return checked, refused, own_ok


def cuts_logged():
    """Replies the server cut for a reader below MinSendBytesPerSecond, from its log."""
    try:
        with open(os.environ["XPL_BENCH_LOG"], encoding="utf-8", errors="replace") as log:
            return log.read().count("MinSendBytesPerSecond")
    except (KeyError, OSError):
        return 0


def slow_readers(count, sources, token, seconds=25):
    """count clients ask for the 200,000-row reply and read 1 KiB every 5 s, beside /ping and good
    calls from another address; returns the figures."""
    body = json.dumps({"args": [{"t": "s", "v": "T"}, {"t": "s", "v": "0001"}, {"t": "d", "v": "2030-01-01"},
                                {"t": "d", "v": "2030-12-31"}, {"t": "s", "v": "2"}, {"t": "s", "v": "T"},
                                {"t": "s", "v": ""}]}).encode()
    request = (b"POST /call/Xpl04810.rdmExportaListaPr/GetListaPreco HTTP/1.1\r\nHost: x\r\n"
               b"Authorization: Bearer %s\r\nContent-Length: %d\r\n\r\n%s" % (token, len(body), body))
    cut_after = []
    stop = threading.Event()

    def reader(source):
        start = time.monotonic()
        try:
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.bind((source, 0))
            sock.settimeout(30)
            sock.connect(("127.0.0.1", PORT))
            sock.sendall(request)
            while not stop.is_set():
                if not sock.recv(1024):
                    cut_after.append(time.monotonic() - start)
                    break
                stop.wait(5)
            sock.close()
        except OSError:
            cut_after.append(time.monotonic() - start)

    cuts_before = cuts_logged()
    threads = [threading.Thread(target=reader, args=(sources[i % len(sources)],)) for i in range(count)]
    for thread in threads:
        thread.start()
    time.sleep(3)
    pings, goods, peak = [], [], 0
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        pings.append(ping("127.0.0.200"))
        seconds_taken, status = good_call("127.0.0.200")
        goods.append(seconds_taken if status == 200 else float("inf"))
        peak = max(peak, memory_kib()[0])
        time.sleep(0.2)
    stop.set()
    for thread in threads:
        thread.join()
    return pings, goods, peak, cuts_logged() - cuts_before


def crowd_attacks(idle_rss):
    print("own sign-ins between guesses of another account's password (3 guesses, then one's own):")
    checked, refused, own_ok = guesses_checked(15, 3, ["127.0.0.1"])
    print(f"  one address, 15 s: {checked} guesses checked, {refused} refused before their check; "
          f"{own_ok} own sign-ins went through (aim: at most 12 checked)")
    sources = [f"127.0.0.{i}" for i in range(20, 28)]
    checked, refused, own_ok = guesses_checked(60, 3, sources)
    print(f"  the next 60 s from 8 addresses: {checked} more checked, {refused} refused (the account waits "
          f"up to 15 min whatever the address: at most about 18 an hour; aim: at most 30)")

    token = TOKEN
    for count in (8, 64):
        sources = [f"127.0.1.{i}" for i in range(1, 1 + max(1, count // 8))]
        pings, goods, peak, cut_after = slow_readers(count, sources, token)
        print(f"{count} slow readers of a 200,000-row reply (1 KiB every 5 s) beside /ping and good calls:")
        print(f"  /ping median {statistics.median(pings) * 1000:.1f} ms, max {max(pings) * 1000:.1f} ms; good call "
              f"median {statistics.median(goods) * 1000:.1f} ms, max {max(goods) * 1000:.1f} ms (aim: 1 s each)")
        print(f"  slow readers cut by the server (its log): {cut_after}/{count}; "
              f"server rss peak {peak} KiB = {peak / idle_rss:.2f} x idle")
        time.sleep(2)

    print("one address (127.0.0.1) holding every connection it may, a byte every 10 s, beside 127.0.0.2:")
    held = []
    stop = threading.Event()

    def holder():
        try:
            sock = connect(timeout=30, source="127.0.0.1")
        except OSError:
            return
        held.append(sock)
        head = b"POST %s HTTP/1.1\r\nHost: x\r\nX-Slow: " % PATH.encode()
        for i in range(len(head)):
            if stop.wait(10 if i else 0):
                break
            try:
                sock.sendall(head[i:i + 1])
            except OSError:
                break

    threads = [threading.Thread(target=holder) for _ in range(300)]
    for thread in threads:
        thread.start()
    time.sleep(3)
    other = [good_call("127.0.0.2") for _ in range(20)]
    other_ping = [ping("127.0.0.2") for _ in range(20)]
    open_now = 0
    for sock in held:
        try:
            sock.setblocking(False)
            open_now += sock.recv(1, socket.MSG_PEEK) != b""
        except BlockingIOError:
            open_now += 1
        except OSError:
            pass
    stop.set()
    for thread in threads:
        thread.join()
    for sock in held:
        sock.close()
    times = [t if status == 200 else float("inf") for t, status in other]
    print(f"  127.0.0.1 opened {len(held)}, {open_now} still open; 127.0.0.2: good call median "
          f"{statistics.median(times) * 1000:.1f} ms, max {max(times) * 1000:.1f} ms, answered "
          f"{sum(t != float('inf') for t in times)}/20; /ping max {max(other_ping) * 1000:.1f} ms (aim: 1 s)")


main()
