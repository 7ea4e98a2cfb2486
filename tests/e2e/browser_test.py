#!/usr/bin/env python3
"""A real browser, end to end, in the reference layout.

Installs the built host into a fresh test home with the installer core, puts
its manifest into a fresh Chromium user-data-dir, loads the shipped extension
into headless Chromium, draws three PNGs into its tray and presses its "Copy".
The stored batch must hold the tray's PNGs byte for byte; then xclip reads the
clipboard as another application would. Every step has its own timeout, and
everything started here is ended by process id. The helpers here serve the other
browser tests too.
"""

import argparse
import base64
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import DevToolsError  # noqa: E402

# Three screenshots-to-be: a noisy one that needs several chunks, two small ones.
SHOTS = [{"width": 400, "height": 300}, {"width": 320, "height": 200, "colour": [36, 86, 200]},
         {"width": 200, "height": 120, "colour": [232, 121, 28]}]

# Seconds allowed for each step.
INSTALL_TIMEOUT = 30
HOST_EXIT_TIMEOUT = 10  # the browser closes stdin and kills the host about 2 s later
CLIPBOARD_TIMEOUT = 10
HOLDER_EXIT_TIMEOUT = 10
STOP_TIMEOUT = 5

CHROMIUM_FLAGS = [
    "--headless=new",
    "--no-sandbox",  # the test runs as root
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
]

started = time.monotonic()


def say(text):
    print(f"[{time.monotonic() - started:6.2f}s] {text}", flush=True)


class TestFailure(Exception):
    pass


def require(condition, text):
    if not condition:
        raise TestFailure(text)


def extension_id(public_key_b64):
    """Chromium's identifier for a key: SHA-256 of the DER key, first 32 hex digits as a-p."""
    digest = hashlib.sha256(base64.b64decode(public_key_b64)).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def private_home(root):
    home = os.path.join(root, "home")
    os.makedirs(os.path.join(home, "Library", "Caches"))
    for folder in (home, os.path.join(home, "Library"), os.path.join(home, "Library", "Caches")):
        os.chmod(folder, 0o755)
    return home


def process_table():
    """(pid, session id, executable) of every live process."""
    table = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            exe = os.readlink(f"/proc/{entry}/exe").removesuffix(" (deleted)")
        except OSError:  # gone meanwhile, or a kernel thread
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z":
            table.append((int(entry), int(fields[3]), exe))
    return table


def processes_running(executable):
    """(pid, session id) of every process whose executable is this file."""
    return [(pid, session) for pid, session, exe in process_table() if exe == executable]


def wait_for(condition, timeout, what, pause=0.1, not_yet=(DevToolsError,)):
    """The first true value of condition(), asked every `pause` seconds for `timeout`
    seconds. An exception of the `not_yet` kinds counts as not yet: by default a DevTools
    error, from a page or a worker that is still starting."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except not_yet as error:
            value, last = None, error
        else:
            last = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestFailure(f"{what} did not happen within {timeout} s" +
                              (f" ({last})" if last else ""))
        time.sleep(pause)



def stop_session(process):
    """Ends a process started in a session of its own, and everything left in that
    session: Chromium's crash handler leaves the process group but not the session."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        except ProcessLookupError:
            pass
    for pid, session, _ in process_table():
        if session == process.pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    if process.poll() is None:
        process.wait(timeout=STOP_TIMEOUT)
    wait_for(lambda: not [p for p, session, _ in process_table() if session == process.pid],
             STOP_TIMEOUT, "the end of every process in the browser's session", pause=0.05)


def run(args, scratch, cleanup):
    import extension_session as session

    home = private_home(scratch)
    user_data = os.path.join(scratch, "user-data")
    identifier, origin = session.extension_identity(args.extension)

    say(f"installing the host into {home} with the installer core")
    installed = subprocess.run(
        [args.installer, home, user_data], capture_output=True, text=True,
        timeout=INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    require(installed.returncode == 0, f"install failed: {installed.stderr.strip()}")
    paths = dict(line.split(" ", 1) for line in installed.stdout.splitlines())
    host_binary = paths["host"]
    with open(paths["manifest"]) as f:
        manifest = json.load(f)
    require(manifest["path"] == host_binary and manifest["allowed_origins"] == [origin]
            and manifest["name"] == args.host_name,
            f"unexpected manifest: {manifest}")
    say(f"manifest at {paths['manifest']}")

    say(f"starting {args.chromium} (headless) with the extension {identifier}")
    browser = session.ExtensionBrowser(args.chromium, args.extension, user_data, scratch,
                                       cleanup, flags=CHROMIUM_FLAGS,
                                       env=dict(os.environ, HOME=home))
    cleanup.append(lambda: kill_leftovers(host_binary))
    browser.add_shots(SHOTS)
    digests = browser.tray_digests()
    outcome = browser.copy()
    require(outcome["kind"] == "copied" and outcome["count"] == 3, f"the copy ended {outcome}")
    root = os.path.join(home, "Library", "Caches", "LumensnapStore", "Clipboard")
    stored = session.cached_batch(root, digests, described=False)

    # The browser closed stdin when the extension disconnected.
    wait_for(lambda: not [p for p, sid in processes_running(host_binary)
                          if sid == browser.process.pid],
             HOST_EXIT_TIMEOUT, "the host's exit after the disconnect", pause=0.05)
    say("the host process has ended")

    read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"],
                          capture_output=True, timeout=CLIPBOARD_TIMEOUT)
    require(read.returncode == 0, f"xclip could not read the clipboard: {read.stderr!r}")
    expect_file_uris(read.stdout, stored)

    holders = [p for p, sid in processes_running(host_binary) if sid != browser.process.pid]
    require(len(holders) == 1, f"expected one clipboard holder, found {holders}")
    say(f"another program takes the clipboard; the holder {holders[0]} must let go")
    taker = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    cleanup.append(lambda: stop_process(taker))
    taker.stdin.write(b"end of the browser test")
    taker.stdin.close()
    wait_for(lambda: not os.path.exists(f"/proc/{holders[0]}/exe"), HOLDER_EXIT_TIMEOUT,
             "the holder's exit after losing the clipboard", pause=0.05)
    say("the holder has ended")


def expect_file_uris(uri_list, files):
    """Requires that a text/uri-list, as a clipboard gave it, names these files in order."""
    uris = uri_list.decode().split("\r\n")
    require(uris[-1] == "", f"text/uri-list does not end with CRLF: {uri_list!r}")
    paths = [urllib.parse.unquote(urllib.parse.urlparse(uri).path) for uri in uris[:-1]]
    require(all(uri.startswith("file://") for uri in uris[:-1]) and paths == files,
            f"the clipboard holds {uris[:-1]}, expected {files}")
    for uri in uris[:-1]:
        say(f"clipboard: {uri}")


def stop_process(process):
    if process.poll() is None:
        process.kill()
        process.wait(timeout=STOP_TIMEOUT)


def kill_leftovers(executable):
    for pid, _ in processes_running(executable):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def arguments(description):
    """The command line of the browser tests."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--installer", required=True,
                        help="the program that installs the host with the installer core")
    parser.add_argument("--extension", required=True, help="the extension folder as shipped")
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    return parser.parse_args()


def main():
    args = arguments(__doc__.splitlines()[0])

    require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    return run_cleaning_up(run, args, "lumensnap-e2e-", ["chromium.log"],
                           "three PNGs went from the extension's tray through the host to the "
                           "clipboard, in order")


def run_cleaning_up(run, args, prefix, logs, success):
    """Runs run(args, scratch, cleanup) in a fresh scratch folder; on failure shows the
    tail of each log there; then does every cleanup step, newest first, whatever fails."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    cleanup = []
    status = 0
    try:
        run(args, scratch, cleanup)
        say(f"PASS: {success}")
    except (TestFailure, subprocess.TimeoutExpired, OSError, DevToolsError) as failure:
        status = 1
        say(f"FAIL: {failure}")
        for name in logs:
            log = os.path.join(scratch, name)
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    lines = [line for line in f if "dbus" not in line]
                sys.stdout.write(f"--- {name} (without D-Bus noise) ---\n")
                sys.stdout.writelines(lines[-30:])
    finally:
        for step in reversed(cleanup):
            try:
                step()
            except Exception as error:  # cleanup goes on whatever one step says
                say(f"cleanup: {error}")
        say("everything the test started has ended")
        if args.keep:
            say(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return status

if __name__ == "__main__":
    sys.exit(main())
