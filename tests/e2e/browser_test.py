#!/usr/bin/env python3
"""A real browser, end to end.

Installs the built host into a fresh test home with the installer core, puts
its manifest into a fresh Chromium user-data-dir, loads the test extension into
headless Chromium and lets it send three PNGs through chrome.runtime.connectNative.
The extension reports every reply to a loopback HTTP server run here; then xclip
reads the clipboard as another application would. Every step has its own
timeout, and everything started here is ended by process id.
"""

import argparse
import base64
import hashlib
import http.server
import json
import math
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CHUNK_BYTES = 98304
EXPECTED_DIMENSIONS = [[400, 300], [320, 200], [200, 120]]

# Seconds allowed for each step.
INSTALL_TIMEOUT = 30
DRAWN_TIMEOUT = 60  # Chromium's start, the extension's install and its drawing
REPLY_TIMEOUT = 20  # each reply of the host, as the extension reports it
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


class ReportServer:
    """Loopback HTTP server that queues every JSON report the extension posts."""

    def __init__(self):
        reports = self.reports = queue.Queue()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                reports.put(json.loads(self.rfile.read(length)))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def next(self, timeout, waiting_for):
        try:
            return self.reports.get(timeout=timeout)
        except queue.Empty:
            raise TestFailure(f"no report within {timeout} s while waiting for {waiting_for}")

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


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


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise TestFailure(f"{what} did not happen within {timeout} s")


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
    wait_until(lambda: not [p for p, session, _ in process_table() if session == process.pid],
               STOP_TIMEOUT, "the end of every process in the browser's session")


def expected_ops(sizes):
    ops = [("hello", None), ("begin", None)]
    for index, size in enumerate(sizes, start=1):
        ops.append(("image", index))
        ops += [("chunk", index)] * math.ceil(size / CHUNK_BYTES)
        ops.append(("endImage", index))
    ops.append(("commit", None))
    return ops


def run(args, scratch, cleanup):
    home = private_home(scratch)
    user_data = os.path.join(scratch, "user-data")
    extension = os.path.join(scratch, "extension")
    with open(os.path.join(args.extension, "public-key.b64")) as f:
        identifier = extension_id(f.read().strip())
    origin = f"chrome-extension://{identifier}/"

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

    server = ReportServer()
    cleanup.append(server.stop)
    shutil.copytree(args.extension, extension)
    with open(os.path.join(extension, "config.json"), "w") as f:
        json.dump({"port": server.port, "hostName": args.host_name}, f)

    say(f"starting {args.chromium} (headless) with the test extension {identifier}")
    log = open(os.path.join(scratch, "chromium.log"), "wb")
    chromium = subprocess.Popen(
        [args.chromium, *CHROMIUM_FLAGS, f"--user-data-dir={user_data}",
         f"--load-extension={extension}", "about:blank"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
        env=dict(os.environ, HOME=home), start_new_session=True)
    cleanup.append(lambda: stop_session(chromium))
    cleanup.append(lambda: kill_leftovers(host_binary))

    drawn = server.next(DRAWN_TIMEOUT, "the extension's drawn images")
    require(drawn.get("kind") == "drawn", f"the extension reported {drawn}")
    images = drawn["images"]
    sizes = [image["bytes"] for image in images]
    say(f"the extension drew three PNGs of {sizes} bytes")

    replies = []
    for op, index in expected_ops(sizes):
        report = server.next(REPLY_TIMEOUT, f'the reply to "{op}"')
        if report.get("kind") == "failure":
            raise TestFailure(f"the extension failed: {report['error']}")
        require(report.get("kind") == "reply" and report.get("op") == op
                and report.get("index") == index,
                f'expected the reply to "{op}" {index or ""}, got {report}')
        require(report["reply"].get("ok") is True, f'"{op}" was refused: {report["reply"]}')
        replies.append(report["reply"])
    done = server.next(REPLY_TIMEOUT, "the extension's end")
    require(done.get("kind") == "done", f"the extension reported {done}")
    say(f"all {len(replies)} replies were ok")

    hello = replies[0]
    require(hello == {"ok": True, "origin": origin, "platform": "macOS", "protocol": 1,
                      "version": "0.4.0"}, f"unexpected hello reply {hello}")
    commit = replies[-1]
    require(commit == {"ok": True, "count": 3, "order": ["001.png", "002.png", "003.png"],
                       "dimensions": EXPECTED_DIMENSIONS, "bytes": sum(sizes)},
            f"unexpected commit reply {commit}")
    say(f"commit reply: {json.dumps(commit, sort_keys=True)}")

    root = os.path.join(home, "Library", "Caches", "LumensnapStore", "Clipboard")
    batches = [name for name in os.listdir(root) if name.startswith(("batch-", "partial-"))]
    require(len(batches) == 1 and batches[0].startswith("batch-"),
            f"expected one complete batch in the cache, found {batches}")
    batch = os.path.join(root, batches[0])
    stored = [os.path.join(batch, name) for name in commit["order"]]
    for path, image in zip(stored, images):
        require(os.stat(path).st_mode & 0o777 == 0o600, f"{path} is not private")
        require(sha256_of(path) == image["sha256"], f"{path} differs from what the extension sent")
    with open(os.path.join(batch, "complete.json")) as f:
        require(json.load(f) == commit, "complete.json differs from the commit reply")
    say(f"the batch folder {batch} holds the three PNGs, byte for byte")

    # The browser closed stdin when the extension disconnected.
    wait_until(lambda: not [p for p, session in processes_running(host_binary)
                            if session == chromium.pid],
               HOST_EXIT_TIMEOUT, "the host's exit after the disconnect")
    say("the host process has ended")

    read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"],
                          capture_output=True, timeout=CLIPBOARD_TIMEOUT)
    require(read.returncode == 0, f"xclip could not read the clipboard: {read.stderr!r}")
    expect_file_uris(read.stdout, stored)

    holders = [p for p, session in processes_running(host_binary) if session != chromium.pid]
    require(len(holders) == 1, f"expected one clipboard holder, found {holders}")
    say(f"another program takes the clipboard; the holder {holders[0]} must let go")
    taker = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    cleanup.append(lambda: stop_process(taker))
    taker.stdin.write(b"end of the browser test")
    taker.stdin.close()
    wait_until(lambda: not os.path.exists(f"/proc/{holders[0]}/exe"), HOLDER_EXIT_TIMEOUT,
               "the holder's exit after losing the clipboard")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True,
                        help="the program that installs the host with the installer core")
    parser.add_argument("--extension", required=True, help="the test extension's folder")
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()

    require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    return run_cleaning_up(run, args, "lumensnap-e2e-", ["chromium.log"],
                           "three PNGs went from Chromium through the host to the clipboard, "
                           "in order")


def run_cleaning_up(run, args, prefix, logs, success):
    """Runs run(args, scratch, cleanup) in a fresh scratch folder; on failure shows the
    tail of each log there; then does every cleanup step, newest first, whatever fails."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    cleanup = []
    status = 0
    try:
        run(args, scratch, cleanup)
        say(f"PASS: {success}")
    except (TestFailure, subprocess.TimeoutExpired, OSError) as failure:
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
