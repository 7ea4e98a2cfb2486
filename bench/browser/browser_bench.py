#!/usr/bin/env python3
"""The browser benchmark: the host's share of a batch in a real browser.

Installs the built host into a fresh test home with the installer core, and
beside it a do-nothing host that answers every message with {"ok":true} and a
busy one that also spends a fixed processor time per chunk; loads the benchmark
extension into headless Chromium, which sends the same batch of 40 PNGs of
1200x800 to each in turn and times every batch, every round trip, every
"commit" and every start up to the "hello" reply. Prints the medians and the
host's share. Reuses the end-to-end test's helpers for Chromium, processes and
the install.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import http.server
import queue

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
import browser_test as e2e  # noqa: E402

NULL_HOST_NAME = "com.lumensnap.nothing"
BUSY_HOST_NAME = "com.lumensnap.busy"
INSTALL_TIMEOUT = 30
DRAWN_TIMEOUT = 120
REPORT_TIMEOUT = 120  # one whole batch in the slowest run
HOST_EXIT_TIMEOUT = 10
SHARE_GOAL = 0.03


class Server:
    """Loopback HTTP server: /report queues the extension's figures; /tidy waits
    until no host of the browser is left running and removes stored batches, so
    that every batch meets the same empty cache and a free storage lock. tidy
    returns the processor time of every host the browser has reaped so far; each
    report carries the count of tidies before it, so that the next one tells its
    batch's processor time."""

    def __init__(self, tidy):
        reports = self.reports = queue.Queue()
        tidied = self.tidied = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length))
                if self.path == "/tidy":
                    tidied.append(tidy())
                else:
                    body["tidies"] = len(tidied)
                    reports.put(body)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def next(self, timeout, waiting_for):
        try:
            return self.reports.get(timeout=timeout)
        except queue.Empty:
            raise e2e.TestFailure(f"no report within {timeout} s while waiting for {waiting_for}")

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def install_test_host(name, program, user_data, origin):
    manifest = {"name": name, "description": "do-nothing host of the benchmark",
                "path": os.path.abspath(program), "type": "stdio",
                "allowed_origins": [origin]}
    with open(os.path.join(user_data, "NativeMessagingHosts", name + ".json"), "w") as f:
        json.dump(manifest, f)


def median_ms(values):
    return statistics.median(values) if values else float("nan")


def reaped_children_ms(pid):
    """Processor time of the children this process has waited for, in ms."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) * 1000 / os.sysconf("SC_CLK_TCK")


def children_unreaped(pid):
    """Children of pid that have ended and not yet been waited for."""
    count = 0
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        count += fields[0] == "Z" and int(fields[1]) == pid
    return count


def shares(batch, host, baseline):
    """The host's batch time over the baseline's in the same run, less one: the
    pairing cancels the machine's drift from run to run. (median, lower quartile,
    upper quartile)."""
    ratios = [batch[host][run] / batch[baseline][run] - 1
              for run in batch[host] if run in batch[baseline]]
    if len(ratios) < 2:
        return (float("nan"),) * 3
    low, middle, high = statistics.quantiles(ratios, n=4)
    return middle, low, high


def run(args, scratch, cleanup):
    home = e2e.private_home(scratch)
    user_data = os.path.join(scratch, "user-data")
    extension = os.path.join(scratch, "extension")
    with open(os.path.join(args.extension, "public-key.b64")) as f:
        origin = f"chrome-extension://{e2e.extension_id(f.read().strip())}/"

    installed = subprocess.run(
        [args.installer, home, user_data], capture_output=True, text=True,
        timeout=INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    e2e.require(installed.returncode == 0, f"install failed: {installed.stderr.strip()}")
    host_binary = dict(line.split(" ", 1) for line in installed.stdout.splitlines())["host"]
    install_test_host(NULL_HOST_NAME, args.null_host, user_data, origin)
    install_test_host(BUSY_HOST_NAME, args.busy_host, user_data, origin)
    programs = {host_binary, os.path.abspath(args.null_host), os.path.abspath(args.busy_host)}
    cache = os.path.join(home, "Library", "Caches", "LumensnapStore", "Clipboard")
    chromium = None

    def tidy():
        reaped = 0.0
        if chromium is not None:
            e2e.wait_until(lambda: not [pid for pid, session, exe in e2e.process_table()
                                        if session == chromium.pid and exe in programs],
                           HOST_EXIT_TIMEOUT, "the end of the last host")
            e2e.wait_until(lambda: children_unreaped(chromium.pid) == 0,
                           HOST_EXIT_TIMEOUT, "the browser's wait for the last host")
            reaped = reaped_children_ms(chromium.pid)
        if os.path.isdir(cache):
            for name in os.listdir(cache):
                if name.startswith(("batch-", "partial-")):
                    shutil.rmtree(os.path.join(cache, name), ignore_errors=True)
        return reaped

    server = Server(tidy)
    cleanup.append(server.stop)
    shutil.copytree(args.extension, extension)
    with open(os.path.join(extension, "config.json"), "w") as f:
        json.dump({"port": server.port, "hostName": args.host_name,
                   "nullHostName": NULL_HOST_NAME, "busyHostName": BUSY_HOST_NAME,
                   "batchRuns": args.batch_runs,
                   "samples": args.samples}, f)

    log = open(os.path.join(scratch, "chromium.log"), "wb")
    chromium = subprocess.Popen(
        [args.chromium, *e2e.CHROMIUM_FLAGS, f"--user-data-dir={user_data}",
         f"--load-extension={extension}", "about:blank"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
        env=dict(os.environ, HOME=home), start_new_session=True)
    cleanup.append(lambda: e2e.stop_session(chromium))
    cleanup.append(lambda: e2e.kill_leftovers(host_binary))

    drawn = server.next(DRAWN_TIMEOUT, "the extension's drawn images")
    e2e.require(drawn.get("kind") == "drawn", f"the extension reported {drawn}")
    e2e.say(f"the extension drew 40 PNGs, {drawn['bytes'] / 1e6:.1f} MB in all")

    names = (args.host_name, NULL_HOST_NAME, BUSY_HOST_NAME)
    batch = {name: {} for name in names}  # run -> ms
    spent = {name: [] for name in names}
    processor = {name: [] for name in names}
    hello = {name: [] for name in names}
    commit = {name: [] for name in names}
    batch_reports = []
    while True:
        report = server.next(REPORT_TIMEOUT, "the next figure")
        kind = report.get("kind")
        if kind == "failure":
            raise e2e.TestFailure(f"the extension failed: {report['error']}")
        if kind == "done":
            break
        name = report["hostName"]
        if kind == "batch":
            batch[name][report["run"]] = report["batchMs"]
            spent[name].append(report["spent"])
            batch_reports.append(report)
            e2e.say(f"{name}: batch {report['batchMs']:.0f} ms, chunk round trips "
                    f"{report['spent']['chunk']:.0f} ms")
        elif kind == "single":
            hello[name].append(report["helloMs"])
            commit[name].append(report["commitMs"])
    # Every batch is followed by a tidy, which tells what the browser reaped since.
    for report in batch_reports:
        after = report["tidies"]
        if 0 < after < len(server.tidied):
            processor[report["hostName"]].append(server.tidied[after] - server.tidied[after - 1])

    def row(title, figures, digits=1):
        cells = " | ".join(f"{median_ms(figures[name]):.{digits}f}" if figures[name] else "-"
                           for name in names)
        print(f"| {title} | {cells} | {len(figures[names[0]])} |")

    def part(op):
        return {name: [entry[op] for entry in spent[name]] for name in names}

    host, nothing, busy = names
    share, share_low, share_high = shares(batch, host, nothing)
    busy_share, busy_low, busy_high = shares(batch, busy, nothing)
    load = open("/proc/loadavg").read().split()[:3]
    print()
    print("| Figure (median, ms) | Host | Do-nothing host | Busy do-nothing host | Samples |")
    print("|---|---|---|---|---|")
    row("Batch of 40 PNGs, start to commit reply", {n: list(batch[n].values()) for n in names}, 0)
    row("- of which \"image\" round trips", part("image"), 0)
    row("- of which \"chunk\" round trips", part("chunk"), 0)
    row("- of which \"endImage\" round trips", part("endImage"), 0)
    row("- of which \"commit\"", part("commit"))
    row("- of which the extension's base64 encoding", part("encode"), 0)
    row("Processor time of the host's processes per batch", processor, 0)
    row("Commit of a 1-PNG batch", commit)
    row("Start to \"hello\" reply", hello)
    print()
    print(f"Batch: {drawn['bytes'] / 1e6:.1f} MB of PNG; the browser moved "
          f"{drawn['bytes'] / 1e3 / median_ms(list(batch[nothing].values())):.1f} MB/s "
          f"to the do-nothing host")
    print(f"Host's share of the batch time (median of {len(batch[host])} paired runs, middle half "
          f"{share_low * 100:+.1f} to {share_high * 100:+.1f} %): {share * 100:+.1f} % "
          f"(goal at most {SHARE_GOAL * 100:.0f} %): {'met' if share <= SHARE_GOAL else 'NOT met'}")
    print(f"The busy do-nothing host's share (middle half {busy_low * 100:+.1f} to "
          f"{busy_high * 100:+.1f} %): {busy_share * 100:+.1f} %")
    print(f"Load average (1, 5, 15 min) at the end: {' '.join(load)}; "
          f"{os.cpu_count()} processors")
    return share <= SHARE_GOAL


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True,
                        help="the program that installs the host with the installer core")
    parser.add_argument("--null-host", required=True, help="the do-nothing host")
    parser.add_argument("--busy-host", required=True,
                        help="the do-nothing host that spends processor time per chunk")
    parser.add_argument("--extension", required=True, help="the benchmark extension's folder")
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    parser.add_argument("--chromium", default="chromium")
    # A sitting of 20 runs tells the share only to about +-2 %.
    parser.add_argument("--batch-runs", type=int, default=60, help="counted batches per host")
    parser.add_argument("--samples", type=int, default=20,
                        help="starts and 1-PNG commits per host")
    args = parser.parse_args()

    e2e.require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    scratch = tempfile.mkdtemp(prefix="lumensnap-bench-browser-")
    cleanup = []
    status = 2
    try:
        status = 0 if run(args, scratch, cleanup) else 1
    except (e2e.TestFailure, subprocess.TimeoutExpired) as failure:
        e2e.say(f"FAIL: {failure}")
        log_path = os.path.join(scratch, "chromium.log")
        if os.path.exists(log_path):
            with open(log_path, errors="replace") as f:
                lines = [line for line in f if "dbus" not in line]
            sys.stdout.writelines(lines[-30:])
    finally:
        for step in reversed(cleanup):
            try:
                step()
            except Exception as error:  # cleanup goes on whatever one step says
                e2e.say(f"cleanup: {error}")
        shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
