#!/usr/bin/env python3
"""kavira-service under hostile traffic: memory per hostile request, held connections, SIGTERM.

Starts the given kavira-service binary on loopback in temporary data folders and prints
  - memory: the growth of the service's peak resident memory (VmHWM, reset before each probe) caused by
    one hostile request, each probe against a fresh service;
  - held connections: how long a normal signed request takes while N connections drip one header line
    every 10 seconds (from ten loopback addresses, 127.0.0.2-11), or sit idle; how many of the dripping
    connections the service has closed after 15 s; the service's memory with them held;
  - SIGTERM: how long the service takes to exit while 64 connections drip.

    bench/service/hostile.py                                   # build/service/kavira-service
    bench/service/hostile.py --binary /tmp/old/kavira-service --only memory
Standard library only (seed.py beside it for the signed requests)."""
import argparse
import asyncio
import gzip
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seed  # noqa: E402

MIB = 1024 * 1024
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class Service:
    def __init__(self, binary, extra=()):
        self.dir = tempfile.mkdtemp(prefix="kavira-hostile-")
        self.out = open(os.path.join(self.dir, "service.out"), "w+")
        self.log = open(os.path.join(self.dir, "service.log"), "w")
        self.proc = subprocess.Popen([binary, "--data-dir", os.path.join(self.dir, "data"), "--listen",
                                      "127.0.0.1:0", *extra], stdout=self.out, stderr=self.log)
        for _ in range(300):
            self.out.seek(0)
            line = self.out.readline()
            if line.startswith("listening on "):
                self.url = line.split()[-1]
                self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])
                break
            time.sleep(0.05)
        else:
            raise SystemExit("kavira-service did not start")
        with open(os.path.join(self.dir, "data", "signature-secret"), encoding="ascii") as f:
            self.api = seed.Api(self.url, f.read().strip())

    def status(self, key):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def reset_peak(self):
        with open(f"/proc/{self.proc.pid}/clear_refs", "w") as f:
            f.write("5")

    def account(self, email="hostile@example.com"):
        password = seed.hashlib.sha256(b"hostile").hexdigest()
        self.api.post("v2/api/apps/userCreate", [("email", email), ("password", password), ("hit", "")])
        login = [("email", email), ("password", password), ("device_id", "H"), ("name", "kavira_win")]
        self.api.get("v2/api/apps/userLogin", login)
        code = seed.latest_code(os.path.join(self.dir, "data", "outbox"), email)
        self.api.post("v2/api/apps/userActive", [("email", email), ("code", code)])
        token = self.api.get("v2/api/apps/userLogin", login)[0]["token"]
        return [("email", email), ("token", token)]

    def stop(self, sig=signal.SIGTERM, wait=60):
        started = time.monotonic()
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(wait)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                return None
        return time.monotonic() - started

    def close(self):
        self.stop(signal.SIGKILL)
        subprocess.run(["rm", "-rf", self.dir])


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def exchange(port, head, body_chunks=(), timeout=120):
    """Sends a raw request (body given as an iterable of byte chunks); gives the status line or how it ended."""
    s = connect(port)
    s.settimeout(timeout)
    try:
        s.sendall(head)
        for chunk in body_chunks:
            s.sendall(chunk)
    except OSError as e:
        result = f"send ended: {e.strerror or e}"
    else:
        result = None
    try:
        reply = s.recv(4096)
        first = reply.split(b"\r\n", 1)[0].decode(errors="replace")
        result = first if first else (result or "closed without reply")
    except OSError as e:
        result = result or f"no reply: {e}"
    s.close()
    return result


def multipart(fields, boundary="hostileBoundary7MA4YWxkTrZu0gW"):
    body = b""
    for name, value in fields:
        body += f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'.encode()
        body += value if isinstance(value, bytes) else value.encode()
        body += b"\r\n"
    return body + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def signed_form(api, auth, key, value):
    params = auth + [(key, value), ("ts", str(int(time.time())))]
    body, content_type = multipart(params)
    return body, content_type, api.signature(params)


def post_head(path, length, content_type, extra=""):
    return (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: {content_type}\r\n"
            f"Content-Length: {length}\r\n{extra}\r\n").encode()


def records_json(target_bytes):
    items, size, i = [], 20, 0
    while size < target_bytes:
        record = {"classGUID": None, "GUID": f"HOSTILE-{i:08d}", "name": "QUFB" * 20, "order": i, "color": "2196F3",
                  "icon": "VA==", "loginName": "bG9naW4=" * 8, "password": "c2VjcmV0" * 8, "url": "dXJs" * 30,
                  "other1": "b25l" * 100, "other2": None, "other3": "", "image": 0, "audio": 0, "photo": 0,
                  "isImage": 0, "isAudio": 0, "isPhoto": 0, "lastUpdate": 1700000000.5 + i, "status": 1}
        text = json.dumps(record, separators=(",", ":"))
        items.append(text)
        size += len(text) + 1
        i += 1
    return '{"items":[' + ",".join(items) + "]}"


def memory_probes(binary, only):
    bomb_plain = 256 * MIB
    gz = zlib.compressobj(9, zlib.DEFLATED, 31)
    bomb = gz.compress(b"items=" + b"0" * bomb_plain) + gz.flush()
    form_body, form_type = multipart([("email", "a@example.com"), ("token", "0" * 64), ("items", "0" * bomb_plain)])
    gz = zlib.compressobj(9, zlib.DEFLATED, 31)
    form_bomb = gz.compress(form_body) + gz.flush()
    del form_body
    legal_records = records_json(31 * MIB)
    json_bomb = '{"items":[{"GUID":"BOMB","lastUpdate":1,"x":[' + "0," * (15 * MIB) + "0]}]}"

    def gzip_bomb(svc, auth):
        head = post_head("/v2/api/apps/dataItemUpload", len(bomb), "application/x-www-form-urlencoded",
                         "Content-Encoding: gzip\r\n")
        return exchange(svc.port, head, [bomb])

    def gzip_form_bomb(svc, auth):
        head = post_head("/v2/api/apps/dataItemUpload", len(form_bomb), form_type, "Content-Encoding: gzip\r\n")
        return exchange(svc.port, head, [form_bomb])

    def chunked(svc, auth):
        head = (b"POST /v2/api/apps/dataItemUpload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                b"Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n")
        piece = b"10000\r\n" + b"a" * 0x10000 + b"\r\n"
        return exchange(svc.port, head, (piece for _ in range(4096)))  # 256 MiB

    def long_header(svc, auth):
        return exchange(svc.port, b"GET /v2/api/apps/dataBase HTTP/1.1\r\nX-Filler: ",
                        [b"a" * (64 * MIB), b"\r\n\r\n"])

    def many_headers(svc, auth):
        return exchange(svc.port, b"GET /v2/api/apps/dataBase HTTP/1.1\r\n", [b"X-A: b\r\n" * 1_000_000, b"\r\n"])

    def long_line(svc, auth):
        return exchange(svc.port, b"GET /v2/api/apps/dataBase?x=", [b"a" * (64 * MIB), b" HTTP/1.1\r\n\r\n"])

    def signed_upload(text):
        def probe(svc, auth):
            body, content_type, sign = signed_form(svc.api, auth, "items", text)
            head = post_head("/v2/api/apps/dataItemUpload", len(body), content_type, f"SIGN: {sign}\r\n")
            return exchange(svc.port, head, [body])
        return probe

    def parallel_uploads(svc, auth):
        results = [None] * 8
        def one(i):
            results[i] = signed_upload(legal_records)(svc, auth)
        threads = [threading.Thread(target=one, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return ", ".join(sorted(set(results)))

    def file_upload(svc, auth):
        svc.api.post("v2/api/apps/dataItemUpload",
                     auth + [("items", '{"items":[{"GUID":"F","lastUpdate":1,"isImage":1,"image":2.5}]}')])
        body, content_type = multipart(auth + [("file", "F_i.l"), ("guid", "F"), ("type", "image"),
                                               ("timestamp", "2.5"), ("f", os.urandom(20 * MIB - 4096))])
        return exchange(svc.port, post_head("/v2/api/apps/dataFileUpload", len(body), content_type), [body])

    probes = [
        ("gzip body of %d KB (256 MiB decoded), unsigned" % (len(bomb) // 1000), gzip_bomb),
        ("gzip multipart form of %d KB (256 MiB decoded), unsigned" % (len(form_bomb) // 1000), gzip_form_bomb),
        ("chunked body of 256 MiB, unsigned", chunked),
        ("one header line of 64 MiB", long_header),
        ("1,000,000 header lines", many_headers),
        ("request line of 64 MiB", long_line),
        ("JSON bomb: 30 MiB of [0,0,...] in one record, signed", signed_upload(json_bomb)),
        ("legal signed record upload of 31 MiB", signed_upload(legal_records)),
        ("8 legal signed record uploads of 31 MiB in parallel", parallel_uploads),
        ("legal attachment upload of 20 MiB", file_upload),
    ]
    print("== memory: growth of peak RSS for one hostile request (fresh service each)")
    for name, probe in probes:
        if only and only not in name:
            continue
        svc = Service(binary, ["--max-upload-bytes", str(20 * MIB)])
        try:
            auth = svc.account()
            time.sleep(0.2)
            base = svc.status("VmRSS")
            svc.reset_peak()
            started = time.monotonic()
            outcome = probe(svc, auth)
            took = time.monotonic() - started
            time.sleep(0.3)
            alive = svc.proc.poll() is None
            peak = svc.status("VmHWM") if alive else 0
            growth = f"{(peak - base) / MIB:8.1f} MiB" if alive else "  service died"
            print(f"  {name:58s} {growth}   {took:5.1f} s   {outcome}", flush=True)
        finally:
            svc.close()


async def drip(port, source, stop, closed, opened):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
    except OSError:
        closed.append("refused")
        return
    opened.append(1)
    try:
        writer.write(b"POST /v2/api/apps/versionInfo HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        await writer.drain()
        n = 0
        while not stop.is_set():
            try:
                data = await asyncio.wait_for(reader.read(4096), timeout=10)
                if not data:
                    closed.append("closed")
                    return
            except asyncio.TimeoutError:
                pass
            writer.write(f"X-Drip-{n}: 1\r\n".encode())
            n += 1
            await writer.drain()
    except (ConnectionError, OSError):
        closed.append("reset")
    finally:
        writer.close()


async def idle(port, source, stop, closed, opened):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
    except OSError:
        closed.append("refused")
        return
    opened.append(1)
    try:
        while not stop.is_set():
            try:
                data = await asyncio.wait_for(reader.read(4096), timeout=1)
                if not data:
                    closed.append("closed")
                    return
            except asyncio.TimeoutError:
                pass
    except (ConnectionError, OSError):
        closed.append("reset")
    finally:
        writer.close()


def timed_request(api, timeout=30):
    started = time.monotonic()
    result = {}
    def run():
        try:
            api.post("v2/api/apps/versionInfo", [("name", "kavira_win"), ("device_id", "BENCH")])
            result["ok"] = True
        except BaseException as e:  # noqa: BLE001 (any failure is the figure; seed.Api exits on refusals)
            result["error"] = str(e)
    t = threading.Thread(target=run, daemon=True)
    t.start()
    t.join(timeout)
    took = time.monotonic() - started
    if t.is_alive():
        return f"not served within {timeout} s"
    return f"{took * 1000:7.1f} ms" if "ok" in result else f"failed after {took:.1f} s: {result['error']}"


def held_probes(binary, only):
    print("== held connections (normal request: a signed versionInfo POST from 127.0.0.1)")
    cases = [("drip", 64), ("drip", 200), ("drip", 500), ("idle", 200), ("idle", 500)]
    for kind, count in cases:
        name = f"{count} {'dripping' if kind == 'drip' else 'idle'} connections"
        if only and only not in name:
            continue
        svc = Service(binary)
        try:
            base = svc.status("VmRSS")
            stop = threading.Event()
            closed, opened = [], []
            loop = asyncio.new_event_loop()
            tasks = []
            def runner():
                asyncio.set_event_loop(loop)
                for i in range(count):
                    source = f"127.0.0.{2 + i % 10}"
                    tasks.append(loop.create_task((drip if kind == "drip" else idle)(svc.port, source, stop,
                                                                                    closed, opened)))
                loop.run_until_complete(asyncio.gather(*tasks))
            thread = threading.Thread(target=runner, daemon=True)
            thread.start()
            started = time.monotonic()
            snapshot = {}
            timer = threading.Timer(15.0, lambda: snapshot.setdefault("closed", len(closed)))
            timer.start()
            time.sleep(2.0)
            held_rss = svc.status("VmRSS")
            latency = timed_request(svc.api)
            time.sleep(max(0.0, 15.5 - (time.monotonic() - started)))
            timer.join()
            closed_by_15s = snapshot["closed"]
            stop.set()
            thread.join(15)
            print(f"  {name:28s} normal request {latency:>26s}; opened {len(opened)}, closed by the service "
                  f"after 15 s: {closed_by_15s}; service RSS {base / MIB:.1f} -> {held_rss / MIB:.1f} MiB",
                  flush=True)
        finally:
            svc.close()

    name = "SIGTERM with 64 dripping connections"
    if only and only not in name:
        return
    svc = Service(binary)
    try:
        stop = threading.Event()
        closed, opened = [], []
        loop = asyncio.new_event_loop()
        def runner():
            asyncio.set_event_loop(loop)
            loop.run_until_complete(asyncio.gather(*[drip(svc.port, f"127.0.0.{2 + i % 10}", stop, closed, opened)
                                                     for i in range(64)]))
        thread = threading.Thread(target=runner, daemon=True)
        thread.start()
        time.sleep(2.0)
        took = svc.stop(signal.SIGTERM, wait=60)
        stop.set()
        thread.join(15)
        print(f"  {name:28s} exit after {'more than 60 s' if took is None else f'{took:.2f} s'}", flush=True)
    finally:
        svc.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "service", "kavira-service"))
    parser.add_argument("--only", default="", help="run only the probes whose name contains this text")
    parser.add_argument("--part", choices=["memory", "held", "all"], default="all")
    args = parser.parse_args()
    print(f"kavira-service: {args.binary}")
    if args.part in ("memory", "all"):
        memory_probes(args.binary, args.only)
    if args.part in ("held", "all"):
        held_probes(args.binary, args.only)


if __name__ == "__main__":
    main()
