#!/usr/bin/python3
"""The built Helper as a screen reader meets it: its AT-SPI tree read with pyatspi, and the
events it sends while its buttons are pressed, in English and Japanese.

Runs under an X display and a D-Bus session bus (the accessibility bus and its registry are
started from there); CTest runs it as `with-display dbus-run-session -- accessibility_test.py`.
Usage: accessibility_test.py HELPER_EXECUTABLE LAYOUT HOST_NAME
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

HELPER, LAYOUT, HOST_NAME = sys.argv[1:4]
LINUX = LAYOUT == "linux"
# LUMENSNAP_HELPER_WRAPPER runs the Helper under a checker (valgrind, say), which makes every
# wait ten times longer.
WRAPPER = os.environ.get("LUMENSNAP_HELPER_WRAPPER", "").split()
SLOW = 10 if WRAPPER else 1
# On a busy machine, and behind a busy reader's questions, an answer can take seconds.
Atspi.set_timeout(10000 * SLOW, 60000 * SLOW)


def words(text):
    """A reference text in the layout's own words."""
    if not LINUX:
        return text
    return (text.replace("this Mac user", "this user").replace("このMacユーザー", "このユーザー")
            .replace("the Chrome connection", "the browser connection")
            .replace("次にChromeの", "次にブラウザーの"))


HEADLINES = {
    "en": {
        "unknown": "Check installation",
        "notInstalled": words("Not installed for this Mac user"),
        "installed": words("Installed · verify the Chrome connection next"),
        "error": "The operation could not finish",
        "removed": "Helper registration removed",
    },
    "ja": {
        "unknown": "導入状態を確認",
        "notInstalled": words("このMacユーザーには未導入です"),
        "installed": words("導入済み · 次にChromeの接続を確認"),
        "error": "操作を完了できませんでした",
        "removed": "Helperの登録を削除しました",
    },
}
BUTTONS = {
    "en": {"install": "Install / Update", "check": "Check status", "remove": "Uninstall",
           "confirm": "Remove Helper", "cancel": "Cancel", "status": "Installation status"},
    "ja": {"install": "導入・更新", "check": "状態を確認", "remove": "削除",
           "confirm": "Helperを削除", "cancel": "キャンセル", "status": "導入状態"},
}
LANGUAGE_CAPTION = "Language / 表示言語"


# Characters that draw nothing: a braille display would still show them, and a search for the
# words would not find a text that carries them.
INVISIBLE = ("\u2060", "\u200b", "\ufeff")
READER = pathlib.Path(__file__).with_name("atspi_reader.py")


def ready_bundle(folder):
    """A copy of the built bundle whose release.json allows installing and removing."""
    bundle = pathlib.Path(HELPER).parents[2]
    copy = pathlib.Path(folder) / bundle.name
    shutil.copytree(bundle, copy)
    release = copy / "Contents/Resources/release.json"
    config = json.loads(release.read_text())
    config.update(production=True, distributionReady=True)
    release.write_text(json.dumps(config))
    return copy / "Contents/MacOS" / pathlib.Path(HELPER).name


def manifest_path(home):
    config = ".config/google-chrome" if LINUX else "Library/Application Support/Google/Chrome"
    return pathlib.Path(home) / config / "NativeMessagingHosts" / (HOST_NAME + ".json")


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def states(node):
    return node.getState()


def wait_for(predicate, seconds=10.0, what="condition"):
    deadline = time.monotonic() + seconds * SLOW
    failure = None
    while time.monotonic() < deadline:
        pump()
        try:
            value = predicate()
        except GLib.Error as error:
            # A question that went unanswered in time, or a node that went while it was read:
            # asked again. A Helper that has ended answers no more and fails the wait.
            failure = error
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s%s" % (what, " (%s)" % failure if failure else ""))


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


class Helper:
    """One running Helper and its node in the accessibility tree."""

    def __init__(self, executable, home, language, *options):
        env = dict(os.environ, HOME=home, QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.pop("QT_QPA_PLATFORM", None)
        self.language = language
        self.process = subprocess.Popen([*WRAPPER, executable, "--language", language, *options],
                                        env=env)
        self.app = wait_for(self._find, 20, "the Helper on the accessibility bus")
        wait_for(lambda: self.button("check"), 10, "the window")

    def _find(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.process.pid and app.childCount:
                    return app
            except GLib.Error:  # an application that has just ended
                continue
        return None

    def close(self):
        self.process.terminate()
        self.process.wait(10)

    def nodes(self):
        # A node that goes while the tree is walked (the alert closing) spoils only that walk.
        for _ in range(5):
            try:
                return list(walk(self.app))
            except GLib.Error:
                time.sleep(0.2)
        return list(walk(self.app))

    def named(self, role, name):
        for node in self.nodes():
            try:
                if node.getRoleName() == role and node.name == name:
                    return node
            except GLib.Error:  # a node that went while it was read (the alert closing)
                continue
        return None

    def button(self, key):
        return self.named("push button", BUTTONS[self.language][key])

    def press(self, key):
        button = self.button(key)
        action = button.queryAction()
        action.doAction(0)

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
            time.sleep(0.2)

    def focused(self):
        for node in self.nodes():
            s = states(node)
            if all(s.contains(state) for state in (pyatspi.STATE_FOCUSED, pyatspi.STATE_FOCUSABLE,
                                                   pyatspi.STATE_SHOWING)):
                return node
        return None

    def locale(self):
        address = subprocess.check_output(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"]).decode().strip()
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        reply = bus.call_sync(self.app.app.bus_name, "/org/a11y/atspi/accessible/root",
                              "org.a11y.atspi.Application", "GetLocale",
                              GLib.Variant("(u)", (0,)), None, 0, 5000, None)
        bus.close_sync(None)
        return reply.unpack()[0]


class Events:
    """The focus and name events the Helper sends, collected while listening."""

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self._heard)
        for kind in ("object:state-changed:focused", "object:property-change:accessible-name"):
            self.listener.register(kind)

    def _heard(self, event):
        try:
            self.seen.append((event.type, event.detail1, event.source.getRoleName(),
                              event.source.name))
        except GLib.Error:
            pass

    def close(self):
        for kind in ("object:state-changed:focused", "object:property-change:accessible-name"):
            self.listener.deregister(kind)

    def focus_on(self, role, name):
        return any(kind == "object:state-changed:focused" and detail == 1 and r == role
                   and n == name for kind, detail, r, n in self.seen)


def luminance(rgb):
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def screenshot():
    """The X screen as rows of (r, g, b), read from xwd through netpbm (which writes 16-bit
    samples when the screen has a colour map)."""
    ppm = subprocess.run("xwd -root -silent | xwdtopnm 2>/dev/null", shell=True, check=True,
                         capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6 width height maxval, with comments skipped
        while ppm[at:at + 1].isspace():
            at += 1
        if ppm[at:at + 1] == b"#":
            at = ppm.index(b"\n", at) + 1
            continue
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    pixels = ppm[at + 1:]
    if int(fields[3]) > 255:  # two bytes a sample, most significant first
        pixels = pixels[0::2]
    return width, height, pixels


def text_contrast(shot, box, inset):
    """The contrast of what is drawn in `box` against its ground: the ground is the box's most
    common colour, the text the colour farthest from it (the core of the glyphs)."""
    width, height, pixels = shot
    x, y, w, h = box
    counts = {}
    for row in range(max(0, y + inset), min(height, y + h - inset)):
        start = (row * width + max(0, x + inset)) * 3
        end = (row * width + min(width, x + w - inset)) * 3
        line = pixels[start:end]
        for i in range(0, len(line), 3):
            colour = line[i], line[i + 1], line[i + 2]
            counts[colour] = counts.get(colour, 0) + 1
    ground = max(counts, key=counts.get)
    ink = max(counts, key=lambda colour: contrast(colour, ground))
    return contrast(ink, ground), ground, ink


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def write_contrast_table(path, rows):
    """One line per appearance and colour pair, with the languages and elements drawn in it."""
    pairs = {}
    for appearance, language, role, name, ink, ground, ratio in rows:
        entry = pairs.setdefault((appearance, ink, ground), [ratio, set(), []])
        entry[0] = min(entry[0], ratio)
        entry[1].add(language)
        element = "%s “%s”" % (role, name if len(name) <= 24 else name[:23] + "…")
        if language == "en" and element not in entry[2]:
            entry[2].append(element)
    with open(path, "w") as out:
        out.write("| Appearance | Text | Ground | Contrast | Languages | Drawn in (English) |\n")
        out.write("|---|---|---|---|---|---|\n")
        for (appearance, ink, ground), (ratio, languages, elements) in sorted(
                pairs.items(), key=lambda item: (item[0][0], item[1][0])):
            out.write("| %s | %s | %s | %.2f:1 | %s | %s |\n"
                      % (appearance, ink, ground, ratio, ", ".join(sorted(languages)),
                         "; ".join(elements).replace("|", "\\|")))


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.executable = ready_bundle(self.folder)
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def launch(self, language, *options):
        helper = Helper(str(self.executable), self.home, language, *options)
        self.addCleanup(helper.close)
        return helper

    def assert_headline(self, helper, state):
        """The headline is exposed with the text shown, inside the named status group."""
        headline = HEADLINES[helper.language][state]
        node = wait_for(lambda: helper.named("label", headline), 10, "headline " + headline)
        self.assertEqual(node.parent.getRoleName(), "panel")
        self.assertEqual(node.parent.name, BUTTONS[helper.language]["status"])
        self.assertTrue(states(node).contains(pyatspi.STATE_FOCUSABLE))
        return node

    def assert_plain_words(self, helper):
        """Names, descriptions and texts carry the words alone, no invisible characters."""
        for node in helper.nodes():
            said = [node.name, node.description]
            try:
                said.append(node.queryText().getText(0, -1))
            except NotImplementedError:
                pass
            for text in said:
                for character in INVISIBLE:
                    self.assertNotIn(character, text or "",
                                     "%s %r" % (node.getRoleName(), text))

    def assert_every_stop_named(self, helper):
        for node in helper.nodes():
            s = states(node)
            if s.contains(pyatspi.STATE_FOCUSABLE) and s.contains(pyatspi.STATE_SHOWING):
                self.assertTrue(node.name, "unnamed focusable %s" % node.getRoleName())
            self.assertNotEqual(node.getRoleName() == "image" and not node.name, True,
                                "unnamed image")

    def test_tree_in_each_state(self):
        for language in ("en", "ja"):
            with self.subTest(language=language):
                shutil.rmtree(self.home)
                os.mkdir(self.home)
                helper = self.launch(language)
                self.assertTrue(helper.locale().startswith(language), helper.locale())
                menu = next(n for n in helper.nodes() if n.getRoleName() == "combo box")
                labelled = [r.getTarget(0).name for r in menu.getRelationSet()
                            if r.getRelationType() == Atspi.RelationType.LABELLED_BY]
                self.assertEqual(labelled, [LANGUAGE_CAPTION])
                self.assert_headline(helper, "unknown")
                self.assert_every_stop_named(helper)
                self.assert_plain_words(helper)

                helper.press("check")
                self.assert_headline(helper, "notInstalled")

                # A foreign manifest: the check fails, and its details become a Tab stop.
                manifest = manifest_path(self.home)
                manifest.parent.mkdir(parents=True)
                manifest.write_text("{}")
                helper.press("check")
                self.assert_headline(helper, "error")
                detail = wait_for(lambda: next(
                    (n for n in helper.nodes() if n.getRoleName() == "label"
                     and ("Details: " in n.name or "詳細：" in n.name)), None),
                    5, "the details")
                self.assertTrue(states(detail).contains(pyatspi.STATE_FOCUSABLE))
                self.assert_plain_words(helper)
                manifest.unlink()

                helper.press("install")
                self.assert_headline(helper, "installed")
                self.assert_plain_words(helper)

                # The alert's buttons come from the keyboard: an action would wait for the
                # modal alert to end.
                helper.button("remove").queryComponent().grabFocus()
                helper.keys("space")
                confirm = wait_for(lambda: helper.button("confirm"), 10, "the alert")
                alert = confirm.parent
                while alert.getRoleName() not in ("alert", "dialog"):
                    alert = alert.parent
                self.assertEqual(alert.getRoleName(), "alert")
                self.assert_every_stop_named(helper)
                self.assert_plain_words(helper)
                first = wait_for(helper.focused, 5, "the alert's focus")
                self.assertEqual(first.name,
                                 BUTTONS[language]["cancel" if LINUX else "confirm"])
                confirm.queryComponent().grabFocus()
                helper.keys("space")
                self.assert_headline(helper, "removed")
                helper.close()

    @staticmethod
    def measure(helper):
        """(role, text, ink, ground, contrast) of every showing text and enabled control."""
        # The window as painted: two screenshots alike, a moment apart.
        time.sleep(1)
        shot, previous = screenshot(), None
        for _ in range(20):
            if shot == previous:
                break
            time.sleep(0.5)
            shot, previous = screenshot(), shot
        for node in helper.nodes():
            role = node.getRoleName()
            if role not in ("label", "push button", "combo box"):
                continue
            s = states(node)
            if not s.contains(pyatspi.STATE_SHOWING) or not s.contains(pyatspi.STATE_SENSITIVE):
                continue
            extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            box = (extents.x, extents.y, extents.width, extents.height)
            # Inside a control's frame, where its title is drawn.
            ratio, ground, ink = text_contrast(shot, box, 0 if role == "label" else 4)
            yield role, node.name.split("\n")[0], hex_colour(ink), hex_colour(ground), ratio

    # A screen reader asks about the window while the window changes under it: every action,
    # a failure, the removal alert coming and going and the language switched in place, many
    # times over, with two readers walking the whole tree as fast as they can. The Helper must
    # live through all of it. LUMENSNAP_A11Y_ROUNDS sets how many rounds.
    def test_actions_under_a_busy_reader(self):
        rounds = int(os.environ.get("LUMENSNAP_A11Y_ROUNDS", "8"))
        helper = self.launch("en")
        readers = [subprocess.Popen(["/usr/bin/python3", str(READER), str(helper.process.pid)],
                                    stdout=subprocess.PIPE, text=True) for _ in range(2)]

        def stop_readers():
            for reader in readers:
                if reader.poll() is None:
                    reader.terminate()
            return [reader.communicate(timeout=30)[0].strip() for reader in readers]
        self.addCleanup(stop_readers)
        manifest = manifest_path(self.home)
        for round_number in range(rounds):
            with self.subTest(round=round_number, language=helper.language):
                helper.press("check")
                self.assert_headline(helper, "notInstalled")
                manifest.parent.mkdir(parents=True, exist_ok=True)
                manifest.write_text("{}")
                helper.press("check")
                self.assert_headline(helper, "error")
                manifest.unlink()
                helper.press("install")
                self.assert_headline(helper, "installed")
                helper.button("remove").queryComponent().grabFocus()
                helper.keys("space")
                confirm = wait_for(lambda: helper.button("confirm"), 10, "the alert")
                confirm.queryComponent().grabFocus()
                helper.keys("space")
                self.assert_headline(helper, "removed")
                # The other language, chosen from the keyboard: the texts change in place. The
                # menu is the stop before the headline, which holds the focus now.
                helper.keys("shift+Tab")
                wait_for(lambda: getattr(helper.focused(), "getRoleName", str)() == "combo box",
                         5, "the language menu's focus")
                helper.keys("Down" if helper.language == "en" else "Up")
                helper.language = "ja" if helper.language == "en" else "en"
                self.assert_headline(helper, "removed")
                self.assertIsNone(helper.process.poll(), "the Helper ended")
        made = stop_readers()
        self.assertTrue(all(int(count or 0) > 0 for count in made),
                        "the readers read nothing: %s" % made)

    def test_install_is_announced(self):
        for language in ("en", "ja"):
            with self.subTest(language=language):
                shutil.rmtree(self.home)
                os.mkdir(self.home)
                helper = self.launch(language)
                events = Events()
                self.addCleanup(events.close)
                helper.press("install")
                headline = HEADLINES[language]["installed"]
                wait_for(lambda: events.focus_on("label", headline), 10,
                         "focus on the headline " + headline)
                # And the same after the removal alert, once the window is back.
                events.seen.clear()
                helper.button("remove").queryComponent().grabFocus()
                helper.keys("space")
                confirm = wait_for(lambda: helper.button("confirm"), 10, "the alert")
                confirm.queryComponent().grabFocus()
                helper.keys("space")
                removed = HEADLINES[language]["removed"]
                wait_for(lambda: events.focus_on("label", removed), 10,
                         "focus on the headline " + removed)
                helper.close()

    # Every text and enabled control, as drawn on screen, against its own ground: at least
    # 4.5:1 (WCAG AA for text of this size) in both appearances and both languages. With
    # LUMENSNAP_CONTRAST_TABLE set, the measurements go into that file as a Markdown table.
    def test_contrast(self):
        rows = []
        for appearance in ("--light", "--dark"):
            for language in ("en", "ja"):
                helper = self.launch(language, appearance)
                wait_for(lambda: helper.focused(), 10, "the window's focus")
                # As opened, and after a check has moved the focus to the status.
                for moment in ("opened", "checked"):
                    if moment == "checked":
                        helper.press("check")
                        wait_for(lambda: helper.named(
                            "label", HEADLINES[language]["notInstalled"]), 10, "the check")
                    for row in self.measure(helper):
                        rows.append((appearance[2:], language) + row)
                        with self.subTest(appearance=appearance, language=language,
                                          moment=moment, text=row[1]):
                            self.assertGreaterEqual(row[-1], 4.5)
                helper.close()
        table = os.environ.get("LUMENSNAP_CONTRAST_TABLE")
        if table:
            write_contrast_table(table, rows)


if __name__ == "__main__":
    # Test names after the three arguments pick tests: AccessibilityTest.test_contrast.
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
