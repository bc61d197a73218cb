#!/usr/bin/python3
"""Makes the zip fixtures of the zip archive tests and checks archives.

  zip_fixtures.py make DIR          source files in DIR/src, archives in DIR
  zip_fixtures.py check ZIP OUTDIR  testzip() must pass; extracts to OUTDIR

The archives come from Python's zipfile and from the zip program, so that the
tests read what other tools write.
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile

STUB = b"#!/bin/sh\necho self-extracting stub\nexit 0\n" * 20


class Unseekable(io.RawIOBase):
    """A sink that cannot seek, so zipfile writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)

    def seekable(self):
        return False

    def tell(self):
        raise OSError("not seekable")

    def seek(self, *args):
        raise OSError("not seekable")


def make_sources(src):
    rnd = random.Random(1973)
    files = {
        "hello.txt": b"Hello, polarization world!\n" * 200,
        "random.bin": bytes(rnd.getrandbits(8) for _ in range(100000)),
        "empty.dat": b"",
        "sub/inner.txt": b"inner file\n" * 50,
        "big.bin": bytes(rnd.getrandbits(8) for _ in range(200000)),
        "Messwert_\u00fc.txt": "Umlaut \u00e4\u00f6\u00fc\n".encode() * 10,
    }
    for name, data in files.items():
        path = os.path.join(src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


def write_python(path, files, names, compression):
    with zipfile.ZipFile(path, "w", compression) as z:
        for name in names:
            if name.endswith("/"):
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                z.writestr(name, files[name])


def make(out):
    src = os.path.join(out, "src")
    os.makedirs(src, exist_ok=True)
    files = make_sources(src)
    common = ["hello.txt", "random.bin", "empty.dat"]

    write_python(os.path.join(out, "py_stored.zip"), files, common, zipfile.ZIP_STORED)
    write_python(os.path.join(out, "py_deflated.zip"), files,
                 common + ["sub/", "sub/inner.txt", "Messwert_\u00fc.txt"], zipfile.ZIP_DEFLATED)

    sink = Unseekable()
    with zipfile.ZipFile(sink, "w") as z:
        z.writestr(zipfile.ZipInfo("hello.txt"), files["hello.txt"], zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("random.bin"), files["random.bin"], zipfile.ZIP_STORED)
        z.writestr(zipfile.ZipInfo("sub/inner.txt"), files["sub/inner.txt"], zipfile.ZIP_DEFLATED)
    with open(os.path.join(out, "py_descriptor.zip"), "wb") as f:
        f.write(sink.data)

    # One entry whose data descriptor goes without its optional signature.
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w") as z:
        z.writestr(zipfile.ZipInfo("hello.txt"), files["hello.txt"], zipfile.ZIP_DEFLATED)
    data = bytearray(sink.data)
    cd = struct.unpack_from("<I", data, len(data) - 6)[0]
    sig = data.rindex(b"PK\x07\x08", 0, cd)
    assert sig + 16 == cd
    del data[sig:sig + 4]
    struct.pack_into("<I", data, len(data) - 6, cd - 4)
    with open(os.path.join(out, "py_descriptor_nosig.zip"), "wb") as f:
        f.write(data)

    # A stub in front of an archive whose offsets do not count it...
    with open(os.path.join(out, "py_deflated.zip"), "rb") as f:
        plain = f.read()
    with open(os.path.join(out, "py_stub_concat.zip"), "wb") as f:
        f.write(STUB + plain)
    # ...and one whose offsets do.
    path = os.path.join(out, "py_stub_append.zip")
    with open(path, "wb") as f:
        f.write(STUB)
    with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
        for name in ["hello.txt", "random.bin"]:
            z.writestr(name, files[name])

    zip_args = ["zip", "-q", "-X"]
    listed = ["hello.txt", "random.bin", "empty.dat", "sub", "sub/inner.txt"]
    subprocess.run(zip_args + [os.path.join(out, "izip_deflated.zip")] + listed, cwd=src, check=True)
    subprocess.run(zip_args + ["-0", os.path.join(out, "izip_stored.zip")] + listed, cwd=src, check=True)
    # Written to a pipe, zip cannot seek back and puts descriptors behind the data.
    streamed = subprocess.run(zip_args + ["-fz-", "-", "hello.txt", "random.bin"], cwd=src, check=True,
                              stdout=subprocess.PIPE).stdout
    with open(os.path.join(out, "izip_stream.zip"), "wb") as f:
        f.write(streamed)

    # A split archive; its volumes .z01, .z02, ... become .000, .001, ...
    split_dir = os.path.join(out, "split")
    os.makedirs(split_dir, exist_ok=True)
    subprocess.run(zip_args + ["-s", "64k", os.path.join(split_dir, "izip_split.zip"), "big.bin", "hello.txt"],
                   cwd=src, check=True)
    for name in sorted(os.listdir(split_dir)):
        stem, ext = os.path.splitext(name)
        if ext.startswith(".z") and ext[2:].isdigit():
            os.rename(os.path.join(split_dir, name), os.path.join(split_dir, "%s.%03d" % (stem, int(ext[2:]) - 1)))


def check(path, outdir):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            print("bad entry: %s" % bad)
            return 1
        if os.path.isdir(outdir):
            shutil.rmtree(outdir)
        z.extractall(outdir)
        for info in z.infolist():
            print(info.filename)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
