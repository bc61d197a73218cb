#!/usr/bin/env python3
"""A web server on a free loopback port whose page "/KestrelonRL" answers a
fixed text (with or without a query); every other path is 404.

Usage: web_answer_server.py ANSWER PORT_FILE
The port is written to PORT_FILE once the server listens."""
import http.server
import os
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.split("?", 1)[0] != "/KestrelonRL":
            self.send_error(404)
            return
        body = sys.argv[1].encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    temporary = sys.argv[2] + ".tmp"
    with open(temporary, "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(temporary, sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
