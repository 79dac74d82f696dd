#!/usr/bin/python3
"""Loopback stand-in for the update server, started by the update-check tests.

usage: update_server.py CONFIG_FILE
CONFIG_FILE holds a JSON object:
  "bodies":   reply bodies; the n-th request gets the n-th, later ones the last
  "status":   HTTP status of every reply (200)
  "delay":    seconds to wait before replying (0)
  "trickle":  after the body, keep the reply open and send this many blanks a second (0: none)
  "lifetime": seconds after which the server exits by itself (120; the tests end it sooner). It
              also exits once the process that started it is gone.
  "hits":     file that gets one line per request, holding the request's path
  "sent":     file that gets one line per reply whose headers and body went out, holding its path
  "type":     the Content-Type header ("application/json"; empty: none)
Prints its port on the first line of stdout.
"""
import http.server
import json
import os
import sys
import threading
import time

with open(sys.argv[1]) as f:
    config = json.load(f)
bodies = [b.encode("utf-8") for b in config.get("bodies", [""])]
status = config.get("status", 200)
delay = config.get("delay", 0)
trickle = config.get("trickle", 0)
lifetime = config.get("lifetime", 120)
hits_path = config["hits"]
sent_path = config["sent"]
content_type = config.get("type", "application/json")
lock = threading.Lock()
paths = []
sent = []


def record(path, lines):
    """Replaces the file at once, so that a reader never sees half of it."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    os.replace(tmp, path)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with lock:
            paths.append(self.path)
            body = bodies[min(len(paths), len(bodies)) - 1]
            record(hits_path, paths)
        time.sleep(delay)
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        if trickle:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
            with lock:
                sent.append(self.path)
                record(sent_path, sent)
            while trickle:
                self.wfile.write(b" " * max(1, trickle // 10))
                self.wfile.flush()
                time.sleep(0.1)
        except OSError:
            pass  # the client gave up, as it should

    def log_message(self, *args):
        pass


def expire():
    parent = os.getppid()
    end = time.monotonic() + lifetime
    while time.monotonic() < end and os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=expire, daemon=True).start()
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except Exception:
    os._exit(0)
