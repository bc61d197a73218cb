"""Web and FTP peers of the download tests.

Serves a few fixed answers over HTTP on 127.0.0.1 and, when a folder is
given, that folder over FTP (user "travo", password "ftp secret"). Prints
"HTTP <port>" and "FTP <port>" (0 without a folder) and runs until its
standard input ends.
"""
import base64
import http.server
import sys
import threading

DATA = bytes(range(256)) * 12  # 3072 bytes
USER, PASSWORD = "customer", "pass:word@1"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, body, length=True, extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/empty":
            self.answer(200, b"")
        elif path == "/data":
            self.answer(200, DATA)
        elif path == "/unsized":
            self.close_connection = True
            self.answer(200, DATA, length=False)
        elif path == "/redirect":
            self.answer(302, b"", extra=[("Location", "/data")])
        elif path == "/secret":
            token = base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
            if self.headers.get("Authorization") == "Basic " + token:
                self.answer(200, b"granted")
            else:
                self.answer(401, b"401 Unauthorized", extra=[("WWW-Authenticate", 'Basic realm="x"')])
        elif path == "/nocache":
            self.answer(200, (self.headers.get("Cache-Control") or "").encode())
        else:
            self.answer(404, b"404 Not Found")


def main():
    web = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    ftp_port = 0
    ftp = None
    if len(sys.argv) > 1:
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer
        import logging
        logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
        authorizer = DummyAuthorizer()
        authorizer.add_user("travo", "ftp secret", sys.argv[1], perm="elr")
        handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
        ftp = FTPServer(("127.0.0.1", 0), handler)
        ftp_port = ftp.socket.getsockname()[1]
        threading.Thread(target=ftp.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
    print(f"HTTP {web.server_address[1]}", flush=True)
    print(f"FTP {ftp_port}", flush=True)
    sys.stdin.read()
    web.shutdown()
    if ftp is not None:
        ftp.close_all()


if __name__ == "__main__":
    main()
