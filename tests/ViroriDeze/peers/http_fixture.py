#!/usr/bin/env python3
"""HTTP peer for the HTTP client's tests, on 127.0.0.1 only.

Serves plain HTTP and, given certificate and key files, HTTPS on ports chosen by the system, and
prints one line "<name> <port>" per server, then "ready". Routes:
  /status/<n>     answers status n with a short body
  /redirect       302 to /status/200
  /echo           the request body, then one line per request header, back (GET, POST, PUT)
  /nul            a body with a NUL byte inside
  /stall          headers announcing 10 bytes, then silence until shut down
  /drip?n=<k>     headers announcing k bytes and the first byte, then one more byte each time
                  /drip/next is called (which answers once that byte is sent)
  /big?n=<bytes>  that many bytes
  /trickle?n=<k>&ms=<t>  k bytes, the first at once and the others spread evenly over t ms
  /shutdown       ends the process
Scripted routes, which a test sets per path (the query is not part of the path) for every method:
  POST /_fixture/script   body: JSON {"path": p, "status": n, "headers": [[name, value], ...],
                          "body": text or "body_hex": hex, "stall_ms": t}; every field but "path"
                          is optional (200, no headers, an empty body, no stall). A stall waits t ms
                          before the answer; t < 0 sends nothing until shut down. A scripted path
                          takes precedence over the fixed routes.
  POST /_fixture/unscript body: JSON {"path": p}
  GET  /_fixture/requests every request received so far outside /_fixture/, in arrival order, as a
                          JSON list of {"method", "path" (with its query), "headers": [[name,
                          value], ...], "body_hex", "json"}; "json" is the body as read by a JSON
                          parser (members in the order sent), or null when it is not JSON
  POST /_fixture/reset    forgets every script and every request received
  POST /_fixture/wait     body: JSON {"requests": n, "ms": t}; answers once n requests have been
                          received (or after t ms, 10000 when absent, at most 20000) with the count
                          received, so that a test waits for a request instead of polling
The process also ends when its parent goes away.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

stop = threading.Event()
drip_lock = threading.Condition()
drip_state = {"released": 0, "sent": 0, "dead": False}
scripts_lock = threading.Lock()
received_changed = threading.Condition(scripts_lock)
scripts = {}
received = []


def parsed_json(body):
    try:
        return json.loads(body.decode("utf-8")) if body else None
    except ValueError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send_body(self, code, body, content_type="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def control(self, path, body):
        try:
            request = json.loads(body.decode("utf-8") or "{}")
        except ValueError:
            request = None
        if path == "/_fixture/requests":
            with scripts_lock:
                listing = json.dumps(received).encode()
            self.send_body(200, listing, "application/json")
        elif path == "/_fixture/reset":
            with scripts_lock:
                scripts.clear()
                del received[:]
            self.send_body(200, b"reset")
        elif path == "/_fixture/wait" and isinstance(request, dict) and isinstance(request.get("requests"), int):
            limit = min(max(int(request.get("ms", 10000)), 0), 20000) / 1000.0
            with received_changed:
                received_changed.wait_for(lambda: len(received) >= request["requests"] or stop.is_set(), limit)
                count = len(received)
            self.send_body(200, str(count).encode())
        elif path in ("/_fixture/script", "/_fixture/unscript") and isinstance(request, dict) \
                and isinstance(request.get("path"), str):
            with scripts_lock:
                if path == "/_fixture/script":
                    scripts[request["path"]] = request
                else:
                    scripts.pop(request["path"], None)
            self.send_body(200, b"done")
        else:
            self.send_body(400, b"bad fixture request")

    def scripted(self, script):
        stall = int(script.get("stall_ms", 0))
        if stall < 0:
            stop.wait()
            return
        if stall > 0 and stop.wait(stall / 1000.0):
            return
        if "body_hex" in script:
            body = bytes.fromhex(script["body_hex"])
        else:
            body = script.get("body", "").encode("utf-8")
        self.send_response(int(script.get("status", 200)))
        names = set()
        for name, value in script.get("headers", []):
            self.send_header(name, value)
            names.add(name.lower())
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        body = self.read_body() if self.command in ("POST", "PUT") else b""
        if url.path.startswith("/_fixture/"):
            self.control(url.path, body)
            return
        with scripts_lock:
            received.append({"method": self.command, "path": self.path,
                             "headers": [[k, v] for k, v in self.headers.items()], "body_hex": body.hex(),
                             "json": parsed_json(body)})
            received_changed.notify_all()
            script = scripts.get(url.path)
        if script is not None:
            self.scripted(script)
        elif parts[0] == "status" and len(parts) == 2 and parts[1].isdigit():
            self.send_body(int(parts[1]), b"status " + parts[1].encode())
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/status/200")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/echo":
            lines = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self.send_body(200, body + b"\n" + lines.encode(), "text/plain")
        elif url.path == "/nul":
            self.send_body(200, b"before\x00after", "text/plain")
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.flush()
            stop.wait(30)
        elif url.path == "/drip":
            self.drip(int(query.get("n", ["8"])[0]))
        elif url.path == "/drip/next":
            with drip_lock:
                drip_state["released"] += 1
                target = drip_state["released"]
                drip_lock.notify_all()
                drip_lock.wait_for(lambda: drip_state["sent"] >= target or drip_state["dead"] or stop.is_set(), 10)
            self.send_body(200, b"sent")
        elif url.path == "/big":
            self.big(int(query.get("n", ["0"])[0]))
        elif url.path == "/trickle":
            self.trickle(int(query.get("n", ["2"])[0]), int(query.get("ms", ["1000"])[0]))
        elif url.path == "/shutdown":
            self.send_body(200, b"bye")
            stop.set()
        else:
            self.send_body(404, b"no such route")

    def drip(self, total):
        with drip_lock:
            drip_state["released"] = 1
            drip_state["sent"] = 0
            drip_state["dead"] = False
        self.send_response(200)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        for index in range(total):
            with drip_lock:
                drip_lock.wait_for(lambda: drip_state["released"] > index or stop.is_set(), 30)
                if stop.is_set():
                    return
            try:
                self.wfile.write(b"d")
                self.wfile.flush()
            except OSError:
                with drip_lock:
                    drip_state["dead"] = True
                    drip_lock.notify_all()
                return
            with drip_lock:
                drip_state["sent"] = index + 1
                drip_lock.notify_all()

    def big(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        chunk = b"z" * 65536
        left = size
        while left > 0:
            piece = chunk if left >= len(chunk) else chunk[:left]
            self.wfile.write(piece)
            left -= len(piece)

    def trickle(self, total, milliseconds):
        self.send_response(200)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        gap = milliseconds / 1000.0 / max(total - 1, 1)
        for index in range(total):
            if index > 0 and stop.wait(gap):
                return
            try:
                self.wfile.write(b"t")
                self.wfile.flush()
            except OSError:
                return

    do_GET = route
    do_POST = route
    do_PUT = route
    do_DELETE = route
    do_HEAD = route


def serve(name, context):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(name, server.server_address[1], flush=True)


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parent = os.getppid()
    print("pid", os.getpid(), flush=True)
    serve("plain", None)
    args = sys.argv[1:]
    while len(args) >= 3:
        serve(args[0], tls_context(args[1], args[2]))
        args = args[3:]
    print("ready", flush=True)
    while not stop.wait(0.5):
        if os.getppid() != parent:
            break
    with drip_lock:
        drip_lock.notify_all()
    time.sleep(0.1)


if __name__ == "__main__":
    main()
