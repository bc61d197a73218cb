"""FTP peer of the log-sending tests.

Serves the folder given as the first argument over FTP on 127.0.0.1 for the
user "logfiles" with password "47203958" (read and write). A second argument
limits the data connections to that many bytes per second. Prints
"FTP <port>" and runs until its standard input ends.

With "zip <archive>" instead it prints the archive's entry names, one per
line, then "--", then the text of every entry in order.
"""
import logging
import sys
import threading
import zipfile


def list_zip(path):
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        for name in names:
            print(name)
        print("--")
        for name in names:
            sys.stdout.write(archive.read(name).decode("utf-8", "replace"))


def serve(folder, limit):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user("logfiles", "47203958", folder, perm="elradfmw")
    attributes = {"authorizer": authorizer, "auth_failed_timeout": 0}
    if limit > 0:
        dtp = type("Dtp", (ThrottledDTPHandler,), {"read_limit": limit, "write_limit": limit})
        attributes["dtp_handler"] = dtp
    handler = type("Handler", (FTPHandler,), attributes)
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    threading.Thread(target=server.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
    print(f"FTP {port}", flush=True)
    sys.stdin.read()
    server.close_all()


if __name__ == "__main__":
    if sys.argv[1] == "zip":
        list_zip(sys.argv[2])
    else:
        serve(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
