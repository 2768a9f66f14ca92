#!/usr/bin/env python3
"""Black-box run of the real score server against random malformed requests.

Starts scoreserver on a free port of 127.0.0.1 with a throwaway SQLite file, sends a bounded number of
random requests (well-formed HTTP with hostile targets, and raw malformed bytes), and checks that the
server never dies, that every well-formed request is answered 200 or 4xx, that a malformed one is
answered 4xx or closed, and that the lists still parse and hold only clean names afterwards.

    fuzz/blackbox_server.py BUILD/server/scoreserver [--requests 3000] [--seed 1]
"""
import argparse
import concurrent.futures
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

PATHS = ["/api/getphone/getscore.php", "/api/getphone/getscore2.php", "/api/getphone/getscore3.php",
         "/api/getphone/sendscore.php", "/health", "/", "/api/getphone/", "/api/getphone/sendscore.php/x",
         "/../../etc/passwd", "//api//getphone//getscore.php"]
LIST_KEYS = ["appid", "type", "oldscore"]
SUBMIT_KEYS = ["appid", "type", "username", "score", "phone", "telco", "platform", "devicename", "resolution"]
SEPARATORS = "*~#|"
NASTY = ["", "0", "-1", "+1", " 1", "1 ", "01", "1e3", "0x10", "99999999999", "2147483648", "999999999",
         "1000000000", "%", "%2", "%zz", "%00", "%C3", "%C3%28", "%ED%A0%80", "%F4%90%80%80", "%C0%AF", "'",
         "' OR 1=1 --", "\"; DROP TABLE best; --", "%27%3B%20DROP%20TABLE%20submissions%3B--", "*~#|",
         "%2A%7E%23%7C", "%0D%0AX-Evil:%201", "%E2%80%AE", "a" * 300, "%20" * 50, "NULL", "\\x00"]


def rand_bytes(rng, n):
    return bytes(rng.randrange(256) for _ in range(n))


def rand_value(rng):
    r = rng.random()
    if r < 0.35:
        return rng.choice(NASTY)
    if r < 0.6:
        return urllib.parse.quote(rand_bytes(rng, rng.randrange(0, 40)), safe="")
    if r < 0.8:
        return str(rng.randrange(-5, 200))
    # raw bytes that a client should have encoded (kept to what fits in a request line)
    return "".join(chr(rng.choice(list(range(0x21, 0x7F)))) for _ in range(rng.randrange(0, 20)))


def rand_target(rng):
    path = rng.choice(PATHS)
    keys = list(SUBMIT_KEYS if path.endswith("sendscore.php") else LIST_KEYS)
    pairs = []
    for k in keys:
        if rng.random() < 0.1:
            continue  # a missing key
        pairs.append((k, rand_value(rng) if rng.random() < 0.5 else {"appid": "50003", "type": "1",
                                                                      "score": "5", "oldscore": "0",
                                                                      "username": "ANNA"}.get(k, "x")))
        if rng.random() < 0.05:
            pairs.append((k, "1"))  # a repeated key
    if rng.random() < 0.1:
        pairs.append((rand_value(rng), rand_value(rng)))
    rng.shuffle(pairs)
    query = "&".join(k + "=" + v for k, v in pairs)
    if rng.random() < 0.03:
        query += "&pad=" + "x" * rng.randrange(1500, 9000)
    return path + ("?" + query if query or rng.random() < 0.5 else "")


def exchange(port, data, half_close=False, timeout=10.0):
    """Sends bytes, reads to the end; gives the status (0 when closed without an answer). A malformed
    request is sent half-closed so that a request the server waits to see the end of ends at once."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
            if half_close:
                s.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        chunks = []
        try:
            while True:
                b = s.recv(65536)
                if not b:
                    break
                chunks.append(b)
        except (ConnectionResetError, socket.timeout):
            pass
    reply = b"".join(chunks)
    m = re.match(rb"HTTP/1\.[01] (\d{3}) ", reply)
    return (int(m.group(1)) if m else 0), reply


def well_formed(target):
    # The target travels as the bytes the client wrote (latin-1 keeps any raw byte as one byte).
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % target).encode("latin-1")


def malformed(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return rand_bytes(rng, rng.randrange(1, 300))
    if kind == 1:
        return b"GET " + rand_bytes(rng, rng.randrange(1, 100)) + b" HTTP/1.1\r\n\r\n"
    if kind == 2:
        return b"POST /api/getphone/sendscore.php HTTP/1.1\r\nContent-Length: 99999999\r\n\r\nabc"
    if kind == 3:
        return b"GET /api/getphone/getscore.php?appid=1&type=1&oldscore=0 HTTP/1.1\r\n" + b"X: " + b"y" * 20000 + b"\r\n\r\n"
    if kind == 4:
        return b"GET /api/getphone/getscore.php HTTP/9.9\r\n\r\n"
    if kind == 5:
        return b"GET /api/getphone/sendscore.php?username=\x00\xff&appid=1 HTTP/1.1\r\nHost: x\r\n\r\n"
    if kind == 6:
        return b"GET /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"
    return b"\r\n\r\n\r\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("--requests", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)

    tmp = tempfile.mkdtemp(prefix="updraft-blackbox-")
    log = open(os.path.join(tmp, "server.log"), "w+b")
    proc = subprocess.Popen([a.server, "--listen", "127.0.0.1:0", "--db", "sqlite:" + os.path.join(tmp, "s.db"),
                             "--threads", "16", "--read-timeout", "2", "--log-requests", "0"],
                            stdout=subprocess.DEVNULL, stderr=log)
    port = 0
    for _ in range(200):
        time.sleep(0.05)
        log.seek(0)
        m = re.search(rb"listening on 127\.0\.0\.1:(\d+)", log.read())
        if m:
            port = int(m.group(1))
            break
    if not port:
        print("server did not start", file=sys.stderr)
        proc.kill()
        return 1

    counts = {}
    failures = []
    slow = []
    # The requests are drawn first (so a seed gives the same run) and sent by a few clients at once;
    # a request line the server cannot parse is answered only after its read timeout.
    plan = []
    for _ in range(a.requests):
        if rng.random() < 0.8:
            target = rand_target(rng)
            plan.append(("well-formed", well_formed(target), target))
        else:
            data = malformed(rng)
            plan.append(("malformed", data, repr(data[:80])))

    def send(item):
        what, data, target = item
        started = time.monotonic()
        try:
            status, _ = exchange(port, data, half_close=what == "malformed")
        except OSError as e:
            return what, -1, target, time.monotonic() - started, str(e)
        return what, status, target, time.monotonic() - started, ""

    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            for what, status, target, took, err in pool.map(send, plan):
                counts[(what, status)] = counts.get((what, status), 0) + 1
                ok = (status == 200 or 400 <= status < 500) if what == "well-formed" else (
                    status == 0 or 400 <= status < 500)
                if not ok:
                    failures.append((what, status, target, err))
                if took > 1.0:
                    slow.append((round(took, 1), what, status, target[:120]))
        if proc.poll() is not None:
            failures.append(("server died", proc.returncode, ""))

        # Still answering, and the lists hold only names that keep the format.
        status, _ = exchange(port, well_formed("/health"))
        if status != 200:
            failures.append(("health", status, ""))
        for path in PATHS[:3]:
            status, reply = exchange(port, well_formed(path + "?appid=50003&type=1&oldscore=0"))
            body = reply.split(b"\r\n\r\n", 1)[-1].decode("utf-8")
            head, _, rest = body.partition("*")
            for entry in filter(None, rest.split("~")):
                fields = entry.split("#")
                if status != 200 or len(fields) != 3 or not fields[2].isdigit() or any(
                        c in f for f in fields for c in SEPARATORS) or any(ord(c) < 32 for c in fields[0]):
                    failures.append(("bad list row", status, entry))
    finally:
        proc.terminate()
        try:
            code = proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = "killed after SIGTERM timeout"
        log.seek(0)
        tail = log.read()[-2000:].decode("utf-8", "replace")

    for (what, status), n in sorted(counts.items()):
        print("%-12s status %3d: %d" % (what, status, n))
    print("server exit after SIGTERM:", code)
    for s in slow[:10]:
        print("slow answer (s):", s)
    print("%d answers took over a second" % len(slow))
    for f in failures[:20]:
        print("FAILURE:", f)
    if failures or code != 0:
        print(tail, file=sys.stderr)
        return 1
    print("OK: %d requests, the server stayed up and answered every one 200/4xx (or closed a malformed one)"
          % a.requests)
    return 0


if __name__ == "__main__":
    sys.exit(main())
