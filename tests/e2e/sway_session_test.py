#!/usr/bin/env python3
"""The Linux desktop edition in a real browser, in a Wayland session.

A headless sway runs as an ordinary account (uid 65534) with Xwayland on. The
edition's installer installs into a fresh home of that account, as that
account. Chromium runs as that account on sway's Xwayland, with the session's
WAYLAND_DISPLAY and XDG_RUNTIME_DIR, so the host it starts serves the Wayland
clipboard. After the commit wl-paste finds the three file URIs there, in order;
then Ctrl+V, typed through the compositor's virtual keyboard into the focused
browser window, gives the page the three files in order. The batch is three PNGs
drawn into the shipped extension's tray and sent by its "Copy" button.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402
from browser_test import TestFailure, require, say  # noqa: E402

NOBODY = 65534
# subprocess's options that run a program as that account, with no other groups.
AS_NOBODY = {"user": NOBODY, "group": NOBODY, "extra_groups": []}
SWAY_START_TIMEOUT = 20
WINDOW_TIMEOUT = 30
COMMAND_TIMEOUT = 10
SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test
KEY_ATTEMPTS = 3
KEY_WAIT = 5  # seconds for a paste after each Ctrl+V
SHOTS = [{"width": 400, "height": 300}, {"width": 320, "height": 200, "colour": [36, 86, 200]},
         {"width": 200, "height": 120, "colour": [232, 121, 28]}]


def socket_peers(pid):
    """The addresses of the Unix sockets that this process's sockets are connected to."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    listing = subprocess.run(["ss", "-x", "-n"], capture_output=True, text=True,
                             timeout=COMMAND_TIMEOUT, check=True).stdout.splitlines()[1:]
    # Each accepted socket's line names its listening address and the peer's inode.
    return {fields[4] for fields in map(str.split, listing)
            if len(fields) >= 8 and fields[7] in inodes}


def owned_folder(path, mode):
    os.mkdir(path)
    os.chmod(path, mode)
    os.chown(path, NOBODY, NOBODY)
    return path


class HeadlessSway:
    """sway on the headless backend, as uid 65534, with Xwayland; ended by cleanup."""

    def __init__(self, scratch, cleanup):
        folder = os.path.join(scratch, "sway")
        os.mkdir(folder)
        os.chmod(folder, 0o755)
        self.runtime = owned_folder(os.path.join(folder, "run"), 0o700)
        home = owned_folder(os.path.join(folder, "home"), 0o755)
        found = os.path.join(self.runtime, "session")
        config = os.path.join(folder, "config")
        with open(config, "w") as f:
            # What sway runs gets its Xwayland's DISPLAY and its SWAYSOCK.
            f.write("xwayland enable\n"
                    f"exec sh -c 'printf \"%s\\n%s\\n\" \"$DISPLAY\" \"$SWAYSOCK\" > {found}.new"
                    f" && mv {found}.new {found}'\n")
        os.chmod(config, 0o644)
        self.log = os.path.join(scratch, "sway.log")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                ["sway", "-c", config], stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, start_new_session=True, **AS_NOBODY,
                env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                     "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
                     "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"})
        cleanup.append(lambda: common.stop_session(self.process))

        started = lambda: self.wayland_display() and os.path.exists(found)
        try:
            common.wait_for(lambda: started() or self.process.poll() is not None,
                            SWAY_START_TIMEOUT, "headless sway's start", pause=0.05)
        except TestFailure:
            pass
        if not started():
            with open(self.log, errors="replace") as f:
                raise TestFailure(f"headless sway did not start:\n{f.read()[-2000:]}")
        with open(found) as f:
            self.x_display, self.swaysock = f.read().splitlines()
        say(f"headless sway {self.process.pid} serves {self.wayland_display()}, "
            f"its Xwayland {self.x_display}")

    def wayland_display(self):
        sockets = [name for name in os.listdir(self.runtime)
                   if name.startswith("wayland-") and not name.endswith(".lock")]
        return sockets[0] if sockets else None

    def environment(self, home):
        """The session's environment for a program of the account whose home this is."""
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                "XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.wayland_display(),
                "DISPLAY": self.x_display, "SWAYSOCK": self.swaysock}

    def run(self, command, home, **options):
        """Runs a program of the session as its account."""
        return subprocess.run(command, capture_output=True, timeout=COMMAND_TIMEOUT,
                              env=self.environment(home), **AS_NOBODY, **options)

    def window(self, title, home):
        """sway's node of the window whose title starts so, once it shows."""
        def shown():
            tree = self.run(["swaymsg", "-r", "-t", "get_tree"], home)
            nodes = [json.loads(tree.stdout)] if tree.returncode == 0 else []
            while nodes:
                node = nodes.pop()
                if node.get("type") == "con" and (node.get("name") or "").startswith(title):
                    return node
                nodes += node.get("nodes", []) + node.get("floating_nodes", [])
            return None

        return common.wait_for(shown, WINDOW_TIMEOUT, f'a window titled "{title}" in sway',
                               pause=0.2)


def run(args, scratch, cleanup):
    os.chmod(scratch, 0o755)
    sway = HeadlessSway(scratch, cleanup)
    home = owned_folder(os.path.join(scratch, "home"), 0o755)
    host_binary = session.install(args.installer, home, scratch, **AS_NOBODY)
    server = session.PageServer({"/paste": session.PASTE_PAGE})
    cleanup.append(server.stop)

    say(f"starting {args.chromium} as uid {NOBODY} on sway's Xwayland {sway.x_display}")
    browser = session.ExtensionBrowser(
        args.chromium, args.extension, os.path.join(home, ".config", "chromium"), scratch,
        cleanup, flags=session.WINDOW_FLAGS + ["--ozone-platform=x11"],
        env=sway.environment(home), url=server.url("/paste"), account=AS_NOBODY)
    cleanup.append(lambda: common.kill_leftovers(host_binary))

    browser.add_shots(SHOTS)
    digests = browser.tray_digests()
    outcome = browser.copy()
    require(outcome["kind"] == "copied" and outcome["count"] == 3, f"the copy ended {outcome}")
    stored = session.cached_batch(os.path.join(home, ".cache", "LumensnapStore", "Clipboard"),
                                  digests, described=True)
    holders = [pid for pid, sid in common.processes_running(host_binary)
               if sid != browser.process.pid]
    require(len(holders) == 1, f"expected one clipboard holder, found {holders}")

    reads = []

    def pasted():
        reads.append(sway.run(["wl-paste", "--no-newline", "--type", "text/uri-list"], home))
        return reads[-1].returncode == 0

    try:
        common.wait_for(pasted, common.CLIPBOARD_TIMEOUT, "wl-paste's read of the clipboard")
    except TestFailure:
        raise TestFailure(f"wl-paste could not read the clipboard: {reads[-1].stderr!r}") from None
    read = reads[-1]
    common.expect_file_uris(read.stdout, stored)
    # That alone proves little: while an X window, the browser's, has focus, sway hands
    # an X11 owner's selection to Wayland clients too. What the holder is connected to
    # tells which clipboard it serves.
    peers = socket_peers(holders[0])
    require(os.path.join(sway.runtime, sway.wayland_display()) in peers
            and not [peer for peer in peers if ".X11-unix" in peer],
            f"the holder {holders[0]} is connected to {sorted(peers)}, not to sway alone")
    say(f"the holder {holders[0]} serves the Wayland clipboard")

    window = sway.window("Lumensnap test paste", home)
    if not window.get("focused"):
        focus = sway.run(["swaymsg", f"[con_id={window['id']}] focus"], home)
        require(focus.returncode == 0, f"swaymsg could not focus the browser: {focus.stdout!r}")
    say(f"the browser's window {window['id']} ({window.get('shell')}) has sway's focus")

    # wtype's virtual keyboard is new to the seat: a key it types at once can be lost
    # while Xwayland and the browser take up its keymap. So it waits a moment before
    # Ctrl+V, and Ctrl+V is typed again should the page see no paste.
    for attempt in range(1, KEY_ATTEMPTS + 1):
        typed = sway.run(["wtype", "-s", "1000", "-M", "ctrl", "-k", "v", "-m", "ctrl"], home)
        require(typed.returncode == 0, f"wtype failed: {typed.stderr!r}")
        try:
            common.wait_for(lambda: not server.reports.empty(), KEY_WAIT, "a paste", pause=0.05)
            break
        except TestFailure:
            say(f"Ctrl+V {attempt} through sway's virtual keyboard brought no paste")
    names = [f["name"] for f in server.next("paste")["files"]]
    require(names == [os.path.basename(path) for path in stored], f"the page received {names}")
    say(f"Ctrl+V into the page gave the files {names}")


def main():
    args = common.arguments(__doc__.splitlines()[0])
    if os.geteuid() != 0:
        say("SKIP: the session runs as uid 65534, which only root can start")
        return SKIPPED
    return common.run_cleaning_up(run, args, "lumensnap-sway-e2e-", ["chromium.log", "sway.log"],
                                  "the Wayland holder served the paste into the page, in order")


if __name__ == "__main__":
    sys.exit(main())
