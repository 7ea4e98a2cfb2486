#!/usr/bin/env python3
"""The Linux desktop edition in a real browser, on a fresh account.

A throwaway home with no ~/.cache and no ~/.config. The edition's installer
installs into it, on its own: no manifest is placed by this test. Chromium
starts with that home and its normal profile folder, ~/.config/chromium, and
loads the test extension, which finds the installed host and commits three
PNGs. A real Ctrl+V into a page then receives the three files in order. After
the installer's removal, the extension, started again, is told "Specified
native messaging host not found.", and the cached PNGs are still there.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as common  # noqa: E402
from browser_test import TestFailure, require, say  # noqa: E402

PASTE_TIMEOUT = 20
NOT_FOUND = "Specified native messaging host not found."

# The browser shows its window on the X display: the paste is a real key press into a page.
CHROMIUM_FLAGS = [flag for flag in common.CHROMIUM_FLAGS if not flag.startswith("--headless")] + [
    "--password-store=basic",
    "--window-position=0,0",
    "--window-size=900,700",
]

PASTE_PAGE = b"""<!doctype html>
<title>paste here</title>
<body style="margin:0;height:100vh" contenteditable>
<script>
document.addEventListener('paste', (event) => {
  event.preventDefault();
  const names = Array.from(event.clipboardData.files, (file) => file.name);
  fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                    body: JSON.stringify({kind: 'paste', names,
                                          types: Array.from(event.clipboardData.types)})});
});
document.body.focus();
</script>
"""


class PasteServer(common.ReportServer):
    """The report server, also serving the page that the paste goes into."""

    def __init__(self):
        super().__init__()
        handler = self.server.RequestHandlerClass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(PASTE_PAGE)))
            self.end_headers()
            self.wfile.write(PASTE_PAGE)

        handler.do_GET = do_GET


def fresh_home(scratch):
    home = os.path.join(scratch, "home")
    os.mkdir(home)
    os.chmod(home, 0o755)
    return home


def account_environment(home):
    """A desktop session's environment for this account: no XDG folders named."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env["HOME"] = home
    return env


def start_chromium(args, home, extension, url, log_name, scratch, env=None, flags=(), **account):
    """Chromium with the account's normal profile folder; env, further flags and the
    account (subprocess's user and group options) are this process's by default."""
    log = open(os.path.join(scratch, log_name), "wb")
    return subprocess.Popen(
        [args.chromium, *CHROMIUM_FLAGS, *flags,
         f"--user-data-dir={os.path.join(home, '.config', 'chromium')}",
         f"--load-extension={extension}", url],
        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
        env=env or account_environment(home), start_new_session=True, **account)


def browser_window(chromium):
    """The X window of the browser started here, once it shows."""
    deadline = time.monotonic() + common.DRAWN_TIMEOUT
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(chromium.pid),
                                "--name", "paste here"], capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[-1]
        time.sleep(0.2)
    raise TestFailure("the browser's window with the paste page did not show")


def install(args, home, scratch, **account):
    """Installs into the home as the Helper does, as the account given by subprocess's
    user and group options (this process's own by default); returns the host's path."""
    say(f"installing into the fresh home {home} as the Helper does")
    installed = subprocess.run(
        [args.installer, "--as-installed", home], capture_output=True, text=True,
        timeout=common.INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch), **account)
    require(installed.returncode == 0, f"install failed: {installed.stderr.strip()}")
    lines = [line.split(" ", 1) for line in installed.stdout.splitlines()]
    browsers = [value for key, value in lines if key == "browser"]
    host_binary = dict(lines)["host"]
    require(browsers == ["Chrome", "Chromium"], f"registered with {browsers}")
    require(host_binary == os.path.join(home, ".local/share/LumensnapStore/NativeBridge/"
                                        "lumensnap-host"), f"the host is at {host_binary}")
    require(not os.path.exists(os.path.join(home, ".cache")), "the installer made ~/.cache")
    say(f"registered with {', '.join(browsers)}; the host is {host_binary}")
    return host_binary


def serve_extension(args, scratch, cleanup):
    """The paste page's server and a copy of the test extension that reports to it."""
    with open(os.path.join(args.extension, "public-key.b64")) as f:
        identifier = common.extension_id(f.read().strip())
    server = PasteServer()
    cleanup.append(server.stop)
    extension = os.path.join(scratch, "extension")
    shutil.copytree(args.extension, extension)
    with open(os.path.join(extension, "config.json"), "w") as f:
        json.dump({"port": server.port, "hostName": args.host_name}, f)
    return server, extension, f"chrome-extension://{identifier}/"


def commit_three_pngs(server, origin):
    """Follows the extension's session with the installed host through its reports:
    the drawn images and the commit reply."""
    drawn = server.next(common.DRAWN_TIMEOUT, "the extension's drawn images")
    require(drawn.get("kind") == "drawn", f"the extension reported {drawn}")
    sizes = [image["bytes"] for image in drawn["images"]]
    replies = []
    for op, index in common.expected_ops(sizes):
        report = server.next(common.REPLY_TIMEOUT, f'the reply to "{op}"')
        if report.get("kind") == "failure":
            raise TestFailure(f"the extension failed: {report['error']}")
        require(report.get("kind") == "reply" and report.get("op") == op
                and report["reply"].get("ok") is True, f'"{op}" got {report}')
        replies.append(report["reply"])
    require(server.next(common.REPLY_TIMEOUT, "the extension's end").get("kind") == "done",
            "the extension did not finish")
    require(replies[0] == {"ok": True, "origin": origin, "platform": "Linux", "protocol": 1,
                           "version": "0.4.0"}, f"unexpected hello reply {replies[0]}")
    commit = replies[-1]
    require(commit.get("order") == ["001.png", "002.png", "003.png"],
            f"unexpected commit reply {commit}")
    say(f"the extension reached the installed host on its own: {json.dumps(commit)}")
    return drawn["images"], commit


def cached_batch(home, commit, images):
    """The committed files in the account's cache, checked byte for byte."""
    root = os.path.join(home, ".cache", "LumensnapStore", "Clipboard")
    batches = [name for name in os.listdir(root) if name.startswith("batch-")]
    require(len(batches) == 1, f"expected one batch in {root}, found {batches}")
    stored = [os.path.join(root, batches[0], name) for name in commit["order"]]
    for path, image in zip(stored, images):
        require(common.sha256_of(path) == image["sha256"], f"{path} differs from what was sent")
    say(f"the batch is in {os.path.join(root, batches[0])}")
    return stored


def expect_pasted(server, names):
    pasted = server.next(PASTE_TIMEOUT, "the paste into the page")
    require(pasted.get("kind") == "paste" and pasted.get("names") == names,
            f"the page received {pasted}, expected the files {names}")
    say(f"Ctrl+V into the page gave the files {pasted['names']}")


def run(args, scratch, cleanup):
    home = fresh_home(scratch)
    host_binary = install(args, home, scratch)
    server, extension, origin = serve_extension(args, scratch, cleanup)
    page = f"http://127.0.0.1:{server.port}/paste"

    say(f"starting {args.chromium} with HOME={home} and its normal profile folder")
    chromium = start_chromium(args, home, extension, page, "chromium.log", scratch)
    cleanup.append(lambda: common.stop_session(chromium))
    cleanup.append(lambda: common.kill_leftovers(host_binary))

    images, commit = commit_three_pngs(server, origin)
    stored = cached_batch(home, commit, images)

    window = browser_window(chromium)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "300", "click", "1"],
                   check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+v"], check=True, timeout=10)
    expect_pasted(server, commit["order"])
    common.stop_session(chromium)

    say("removing with the installer")
    removed = subprocess.run([args.installer, "--remove", home], capture_output=True, text=True,
                             timeout=common.INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    require(removed.returncode == 0, f"removal failed: {removed.stderr.strip()}")
    for browser in ("google-chrome", "chromium"):
        manifest = os.path.join(home, ".config", browser, "NativeMessagingHosts",
                                f"{args.host_name}.json")
        require(not os.path.exists(manifest), f"{manifest} is still there")

    again = start_chromium(args, home, extension, "about:blank", "chromium-again.log", scratch)
    cleanup.append(lambda: common.stop_session(again))
    require(server.next(common.DRAWN_TIMEOUT, "the extension's second start").get("kind")
            == "drawn", "the extension did not start again")
    failure = server.next(common.REPLY_TIMEOUT, "the connection's failure")
    require(failure == {"kind": "failure", "error": NOT_FOUND},
            f"after removal the extension reported {failure}")
    say(f'the extension is told "{NOT_FOUND}"')
    for path in stored:
        require(os.path.isfile(path), f"the cached {path} is gone")
    say("the cached PNGs are still there")


def arguments(description):
    """The command line of the Linux edition's browser tests."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--extension", required=True)
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--keep", action="store_true")
    return parser.parse_args()


def main():
    args = arguments(__doc__.splitlines()[0])

    require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    return common.run_cleaning_up(run, args, "lumensnap-linux-e2e-",
                                  ["chromium.log", "chromium-again.log"],
                                  "installed on a fresh account, pasted in order, removed")

if __name__ == "__main__":
    sys.exit(main())
