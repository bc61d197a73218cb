#!/usr/bin/env python3
"""A headless Travo in emulation, ready for scripts, from nothing.

Writes the settings a lab PC without a screen needs and starts Travo on them
(QT_QPA_PLATFORM=offscreen): emulation on, the command server on (TCP port
20248, or TRAVO_SERVER_PORT), the telnet console on, an emulated polarimeter,
polarization controller and 816XX laser, and the "PMD/PDL/Loss" application
(target "CompTest1"). The examples pmd_run_*.py then run against it.
With --poincare the profile also holds an emulated PER analyzer
("PERAnalyzer1") and the applications of the Poincare family: "Polarimeter
Calibration" ("PolCal1"), "Precision SOP/DOP" ("PrecisionSOP1") and "PER/PMF
Crosstalk" ("PERTest1", on the PER analyzer). With --all it holds, besides those,
these applications: "SOP Sweep"
("SOPSweep1"), "PMD/PDL/Loss (Stepped)" ("CompTestStepped1"), "PMD Measurement
Jarn" ("JarnPMD1"), "Jarn Vantry Tx Cal/SOP Sweep" ("JarnSweep1"),
"Polarimetry" ("Polarimetry1"), "Continuous Scrambling" ("ContScrambling1"),
and "PER Contrast" ("PER Contrast1") with the optical power meter it needs
(the SCPI power meter whose description comes with the program, "Devices"
beside it).

Usage:  python3 examples/prepare_emulation_profile.py [--program build/bin/travo]
                [--telnet-port 2323] [--poincare | --all] [--write-only] [--force]

The settings go where Travo reads them: $TRAVO_COMMON_DATA/Trevanor/ when that
variable is set, else ${XDG_DATA_HOME:-~/.local/share}/travo/Trevanor/. An
existing settings file is left alone unless --force is given. Without
--write-only the script then becomes Travo (the same process), which runs
until it is stopped (Ctrl+C or SIGTERM). The settings are described in
docs/remote-reference.md ("A headless set-up").
"""
import argparse
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS_FILE = "travo_settings.cfg"
SWITCHES_FILE = "travo_settings_persistent.cfg"

# Element kinds of a settings list.
TEXT, NUMBER, CHILD_LIST = 1, 2, 7


def element(kind, name, value=0.0, text="", children=b""):
    """One element: kind, flags, value, then the counted name, text and format."""
    out = struct.pack(">IId", kind, 0, value)
    for part in (name, text, ""):
        data = part.encode("utf-8")
        out += struct.pack(">I", len(data)) + data
    return out + children


def settings_list(entries):
    """A list from {name: value}: int for numbers, str for texts, dict for a section."""
    body = b""
    for name, value in entries.items():
        if isinstance(value, dict):
            body += element(CHILD_LIST, name, children=settings_list(value))
        elif isinstance(value, int):
            body += element(NUMBER, name, value=float(value))
        else:
            body += element(TEXT, name, text=value)
    return struct.pack(">II", 4 + len(body), len(entries)) + body


def hidden(text):
    """A text as the switch store keeps it."""
    return "".join(chr(ord(c) ^ 0x55) for c in text)


def settings_folder():
    common = os.environ.get("TRAVO_COMMON_DATA")
    if common:
        return os.path.join(os.path.abspath(common), "Trevanor")
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "travo", "Trevanor")


def _config_base():
    config = os.environ.get("XDG_CONFIG_HOME", "")
    return config if config.startswith("/") else os.path.join(os.path.expanduser("~"), ".config")


def _unescape(value):
    """A value as Travo's profile file keeps it (\\ \\n \\r \\t \\0 \\s \\xHH escaped)."""
    singles = {"\\": "\\", "n": "\n", "r": "\r", "t": "\t", "0": "\0", "s": " "}
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value) and value[i + 1] in singles:
            out.append(singles[value[i + 1]])
            i += 2
        elif c == "\\" and re.match(r"x[0-9A-Fa-f]{2}", value[i + 1:i + 4]):
            out.append(chr(int(value[i + 2:i + 4], 16)))
            i += 4
        else:  # an unknown escape is kept as written
            out.append(c)
            i += 1
    return "".join(out)


def profile_value(section, key):
    """A value of the user's profile (${XDG_CONFIG_HOME:-~/.config}/travo/profile.ini), None when absent.
    Names are compared without regard to case, as Travo does."""
    try:
        with open(os.path.join(_config_base(), "travo", "profile.ini"), encoding="utf-8", errors="replace") as ini:
            lines = ini.read().splitlines()
    except OSError:
        return None
    current = None
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            current = stripped[1:-1].lower()
        elif current == section.lower() and "=" in line and not stripped.startswith(";"):
            name, value = line.split("=", 1)
            if name.strip().lower() == key.lower():
                return _unescape(value)
    return None


def documents_folder():
    """The user's documents folder as Travo finds it: XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents."""
    home = os.environ.get("HOME", "")
    found = None
    try:
        with open(os.path.join(_config_base(), "user-dirs.dirs"), encoding="utf-8", errors="replace") as dirs:
            for line in dirs:
                match = re.match(r'\s*XDG_DOCUMENTS_DIR="((?:[^"\\]|\\.)*)"', line)
                if not match:
                    continue
                value = re.sub(r"\\(.)", r"\1", match.group(1))
                if value == "$HOME" or value.startswith("$HOME/"):
                    if not home:
                        continue
                    value = home + value[5:]
                if value.startswith("/"):
                    found = value  # the last valid line counts
    except OSError:
        pass
    if found:
        return found
    return os.path.join(home, "Documents") if home else None


def own_files_folder():
    """Where Travo keeps the user's own files (Options, "DocPath"; by default the documents folder's
    "My Trevanor Files"): the examples save their results there unless told a file. None without a home."""
    folder = profile_value("Options", "DocPath")
    if folder:
        return folder
    documents = documents_folder()
    return os.path.join(documents, "My Trevanor Files") if documents else None


def profile(telnet_port, poincare=False, every=False, program=None):
    """The settings of the headless bench: {section: {key: value}}. `program` is the
    program's path, beside which lies the power meter's description (--all)."""
    instruments = [
        # class, the number of its target name, its own keys
        ("CDevicePolarimeter", "1", {}),
        ("CDevicePolControllerDSP", "1", {}),
        ("CDeviceTLS", "1", {"Type": 0}),  # laser driver 0: the 816XX
        ("CAlgorithmPDL", "1", {}),  # "PMD/PDL/Loss", target "CompTest1"
    ]
    if poincare or every:
        # An application takes the instrument its "DeviceIDPolarimeter" names;
        # without one, and with two that would do, it would ask the user.
        instruments += [
            ("CDevicePERAnalyzer", "1", {}),  # "PERAnalyzer1"
            ("CAlgorithmPoincareBase", "1", {"DeviceIDPolarimeter": "Polarimeter1"}),  # "PolCal1"
            ("CAlgorithmPreciseSOP", "1", {"DeviceIDPolarimeter": "Polarimeter1"}),  # "PrecisionSOP1"
            ("CAlgorithmPoincarePER", "1", {"DeviceIDPolarimeter": "PERAnalyzer1"}),  # "PERTest1"
        ]
    if every:
        # The PMD family takes the polarimeter; Jarn PMD the first one it can
        # lock, which is Polarimeter1 while no other application holds it.
        instruments += [
            ("CAlgorithmSOPSweep", "1", {"DeviceIDPolarimeter": "Polarimeter1"}),  # "SOPSweep1"
            ("CAlgorithmPMDStepped", "1", {"DeviceIDPolarimeter": "Polarimeter1"}),  # "CompTestStepped1"
            ("CAlgorithmPMDJarn", "1", {}),  # "JarnPMD1"
            ("CAlgorithmJarnSOPSweep", "1", {"DeviceIDPolarimeter": "Polarimeter1"}),  # "JarnSweep1"
            ("CAlgorithmPolarimeter", "1", {"DeviceIDPolarimeter": "Polarimeter1"}),  # "Polarimetry1"
            ("CAlgorithmContScrambling", "1", {}),  # "ContScrambling1", on the controller
            # PER contrast measures with a power meter: the SCPI meter Travo
            # ships the description of, as "Choose Instrument Type" adds it.
            ("CDeviceScalarMeter", "1", {"CommandFileName": power_meter_description(program)}),
            ("CAlgorithmPERContrast", "1", {}),  # "PER Contrast1"
        ]
    sections = {
        "Options": {
            "EmulationMode": 1,  # drivers connect without instruments
            "ModeRemoteActivated": 1,  # the command server
            "AutoCheckForUpdates": 0,  # no network question at start
            "TelnetPort": telnet_port,  # 23 needs root
        },
        "DontAskAgain": {"FirstStartScanFlag": 1},  # no first-start wizard
        "Instruments": {"nInstruments": len(instruments)},
    }
    for i, (class_name, number, keys) in enumerate(instruments):
        # One flat section name, backslash included; not a list inside "Instruments".
        sections["Instruments\\Instruments%d" % i] = dict(
            {"ClassName": class_name, "DeviceIDString": number, "ActivateOnStartup": 0}, **keys)
    return sections


def power_meter_description(program):
    """The SCPI optical power meter's description beside the program."""
    folder = os.path.dirname(os.path.abspath(program or os.path.join(HERE, os.pardir, "build", "bin", "travo")))
    return os.path.join(folder, "Devices", "ScpiPowerMeter.xml")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(HERE, os.pardir, "build", "bin", "travo"))
    parser.add_argument("--telnet-port", type=int, default=2323)
    parser.add_argument("--poincare", action="store_true",
                        help="also a PER analyzer and the Poincare and PER applications")
    parser.add_argument("--all", action="store_true",
                        help="what --poincare adds, and SOP Sweep, the stepped PMD/PDL/Loss, Jarn PMD, Jarn Tx Cal, "
                             "Polarimetry, Continuous Scrambling, and PER Contrast with a power meter")
    parser.add_argument("--write-only", action="store_true", help="write the settings, start nothing")
    parser.add_argument("--force", action="store_true", help="replace existing settings")
    args = parser.parse_args()
    if not 0 < args.telnet_port < 65536:
        parser.error("--telnet-port: not a port: %d" % args.telnet_port)

    folder = settings_folder()
    target = os.path.join(folder, SETTINGS_FILE)
    if os.path.exists(target) and not args.force:
        sys.exit("%s exists: a profile is there already (--force replaces it)" % target)
    os.makedirs(folder, exist_ok=True)
    files = {
        SETTINGS_FILE: settings_list(profile(args.telnet_port, args.poincare, args.all, args.program)),
        # The switch text: "Telnet" starts the telnet console.
        SWITCHES_FILE: settings_list({"Switches": hidden("Telnet")}),
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path + ".new", "wb") as out:
            out.write(data)
        os.replace(path + ".new", path)
        print("written:", path, flush=True)
    if args.write_only:
        return

    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        sys.exit("%s: no program there (build it, or give --program)" % program)
    os.environ["QT_QPA_PLATFORM"] = "offscreen"
    print("starting:", program, flush=True)
    os.execv(program, [program])


if __name__ == "__main__":
    main()
