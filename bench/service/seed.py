#!/usr/bin/env python3
"""Seeds a running kavira-service with one account holding a vault of N entries, the way the client
would (signed requests, multipart forms, activation code from the outbox), then writes:
  - the dataBase reply body, for nginx to serve as a static file;
  - a wrk Lua script that sends one signed dataBase request, fresh "ts" (valid for 300 seconds).
Standard library only."""
import argparse
import base64
import hashlib
import json
import os
import random
import re
import time
import urllib.parse
import urllib.request
import uuid


class Api:
    def __init__(self, base_url, secret):
        self.base = base_url.rstrip("/") + "/"
        self.secret = secret

    def signature(self, params):
        ordered = sorted(params, key=lambda kv: kv[0].encode("utf-16-be"))
        joined = "".join(value for _, value in ordered) + self.secret
        return hashlib.md5(joined.encode("utf-8")).hexdigest()

    def signed(self, params):
        params = list(params) + [("ts", str(int(time.time())))]
        return params, {"SIGN": self.signature(params), "Content-Type": "application/json;charset:utf-8;"}

    def get_url(self, path, params):
        params, headers = self.signed(params)
        return self.base + path + "?" + urllib.parse.urlencode(params), headers

    def get(self, path, params):
        url, headers = self.get_url(path, params)
        return self._send(urllib.request.Request(url, headers=headers))

    def post(self, path, params, file_part=None):
        if file_part is None:
            params, headers = self.signed(params)
        else:
            headers = {}
        boundary = "boundary_.oOo._" + base64.b64encode(os.urandom(12)).decode()
        body = b""
        for name, value in params:
            body += (f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n').encode()
            body += value.encode("utf-8") + b"\r\n"
        if file_part is not None:
            name, filename, data = file_part
            body += (f'--{boundary}\r\nContent-Type: application/octet-stream\r\nContent-Disposition: form-data; '
                     f'name="{name}"; filename="{filename}"\r\n\r\n').encode() + data + b"\r\n"
        body += f"--{boundary}--\r\n".encode()
        headers["Content-Type"] = f'multipart/form-data; boundary="{boundary}"'
        return self._send(urllib.request.Request(self.base + path, data=body, headers=headers, method="POST"))

    @staticmethod
    def _send(request):
        with urllib.request.urlopen(request, timeout=60) as reply:
            raw = reply.read()
        answer = json.loads(raw)
        if answer.get("error_code") != 0:
            raise SystemExit(f"refused: {answer}")
        return answer.get("data", {}), raw


def ciphertext(rng, size):
    return base64.b64encode(rng.randbytes(size)).decode()


def latest_code(outbox, email):
    for name in sorted(os.listdir(outbox), reverse=True):
        with open(os.path.join(outbox, name), encoding="utf-8", newline="") as mail:
            text = mail.read()
        if f"\nTo: {email}\r" in text:
            return re.search(r"activation code is: (\d{6})", text).group(1)
    raise SystemExit("no activation mail in the outbox")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--entries", type=int, default=1000)
    parser.add_argument("--body", required=True)
    parser.add_argument("--lua", required=True)
    parser.add_argument("--records-lua", help="also a wrk script for a signed 'data' request of 100 entries")
    parser.add_argument("--secret-file", help="the signature secret, when not in the data folder")
    args = parser.parse_args()

    with open(args.secret_file or os.path.join(args.data_dir, "signature-secret"), encoding="ascii") as f:
        api = Api(args.base_url, f.read().strip("\r\n"))
    rng = random.Random(1)
    email = "bench@example.com"
    password = hashlib.sha256(b"bench master password").hexdigest()

    api.post("v2/api/apps/userCreate", [("email", email), ("password", password), ("hit", "bench")])
    login = [("email", email), ("password", password), ("device_id", "BENCH"), ("name", "kavira_win")]
    api.get("v2/api/apps/userLogin", login)
    api.post("v2/api/apps/userActive", [("email", email), ("code", latest_code(os.path.join(args.data_dir, "outbox"), email))])
    token = api.get("v2/api/apps/userLogin", login)[0]["token"]
    auth = [("email", email), ("token", token)]

    now = time.time()
    folders = [{"GUID": str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper(), "name": ciphertext(rng, 16),
                "order": i, "color": "F44336", "icon": ciphertext(rng, 16), "lastUpdate": now - rng.random() * 1e6,
                "status": 1} for i in range(20)]
    items = []
    for i in range(args.entries):
        has_picture = i % 10 == 0
        items.append({
            "classGUID": folders[i % len(folders)]["GUID"], "GUID": str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper(),
            "name": ciphertext(rng, 16), "order": i, "color": "2196F3", "icon": ciphertext(rng, 16),
            "loginName": ciphertext(rng, 32), "password": ciphertext(rng, 32), "url": ciphertext(rng, 48),
            "other1": ciphertext(rng, 32), "other2": None, "other3": "",
            "image": round(now - 1000 + i, 6) if has_picture else 0, "audio": 0, "photo": 0,
            "isImage": 1 if has_picture else 0, "isAudio": 0, "isPhoto": 0,
            "lastUpdate": round(now - rng.random() * 1e6, 6), "status": 1})
    compact = {"separators": (",", ":")}
    api.post("v2/api/apps/dataClassUpload", auth + [("classes", json.dumps({"classes": folders}, **compact))])
    api.post("v2/api/apps/dataItemUpload", auth + [("items", json.dumps({"items": items}, **compact))])
    for item in items:
        if item["isImage"]:
            guid = item["GUID"]
            fields = auth + [("file", guid + "_i.l"), ("guid", guid), ("type", "image"), ("timestamp", repr(item["image"]))]
            api.post("v2/api/apps/dataFileUpload", fields, ("f", guid + "_i.l", rng.randbytes(4096)))

    data, raw = api.get("v2/api/apps/dataBase", auth)
    if len(data["items"]) != args.entries:
        raise SystemExit(f"dataBase lists {len(data['items'])} entries, not {args.entries}")
    with open(args.body, "wb") as f:
        f.write(raw)

    write_lua(api, args.base_url, args.lua, "v2/api/apps/dataBase", auth)
    if args.records_lua:
        wanted = [("classes", ",".join(f["GUID"] for f in folders)), ("items", ",".join(i["GUID"] for i in items[:100]))]
        write_lua(api, args.base_url, args.records_lua, "v2/api/apps/data", auth + wanted)
    print(f"seeded {args.entries} entries and {len(folders)} folders; dataBase reply {len(raw)} bytes")


def write_lua(api, base_url, target, endpoint, params):
    url, headers = api.get_url(endpoint, params)
    path = url[len(base_url.rstrip("/")):]
    with open(target, "w", encoding="utf-8") as lua:
        lua.write(f'wrk.method = "GET"\nwrk.path = "{path}"\n')
        for name, value in headers.items():
            lua.write(f'wrk.headers["{name}"] = "{value}"\n')
        lua.write('''done = function(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write
               + summary.errors.status + summary.errors.timeout
  io.write(string.format("RESULT rps=%.1f p99_ms=%.3f p50_ms=%.3f bytes_per_request=%d errors=%d requests=%d\\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, latency:percentile(50) / 1000,
    summary.bytes / math.max(summary.requests, 1), errors, summary.requests))
end
''')


if __name__ == "__main__":
    main()
