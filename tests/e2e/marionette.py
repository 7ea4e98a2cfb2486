"""A small client of Firefox's Marionette protocol: length-prefixed JSON over TCP
("N:" then N bytes), commands [0, id, name, parameters] answered by
[1, id, error, result]. Enough for a test to install an add-on, open pages, run
scripts in a page or in the browser's own chrome, and fire a keyboard shortcut."""

import json
import socket

from browser_test import wait_for


class MarionetteError(Exception):
    pass


class Marionette:
    def __init__(self, port, timeout=60, alive=lambda: True):
        """Connects to the browser listening on the port; gives up when `alive()` says the
        browser has ended."""
        def connected():
            try:
                return socket.create_connection(("127.0.0.1", port), timeout=5)
            except OSError:
                if not alive():
                    raise MarionetteError("the browser ended before Marionette answered")
                return None

        self.sock = wait_for(connected, timeout, f"Marionette's answer on port {port}",
                             pause=0.2, not_yet=())
        self.timeout = timeout
        self.sock.settimeout(timeout)
        self.buffer = b""
        self.next_id = 0
        hello = self._receive()
        if hello.get("marionetteProtocol") != 3:
            raise MarionetteError(f"unexpected greeting {hello}")

    def _receive(self):
        while b":" not in self.buffer:
            self._read()
        length, _, rest = self.buffer.partition(b":")
        size = int(length)
        self.buffer = rest
        while len(self.buffer) < size:
            self._read()
        body, self.buffer = self.buffer[:size], self.buffer[size:]
        return json.loads(body)

    def _read(self):
        data = self.sock.recv(1 << 20)
        if not data:
            raise MarionetteError("Marionette closed the connection")
        self.buffer += data

    def command(self, name, parameters=None):
        self.next_id += 1
        body = json.dumps([0, self.next_id, name, parameters or {}]).encode()
        self.sock.sendall(str(len(body)).encode() + b":" + body)
        while True:
            kind, reply_id, error, result = self._receive()
            if kind == 1 and reply_id == self.next_id:
                break
        if error:
            raise MarionetteError(f"{name}: {error.get('error')}: {error.get('message')}")
        return result

    def value(self, name, parameters=None):
        return (self.command(name, parameters) or {}).get("value")

    def new_session(self):
        return self.command("WebDriver:NewSession", {"capabilities": {}})

    def set_context(self, context):
        self.command("Marionette:SetContext", {"value": context})

    def script(self, body, args=(), asynchronous=False, timeout_ms=60000):
        """Runs a function body in the current context; the asynchronous form ends by
        calling arguments[arguments.length - 1] with its result."""
        self.command("WebDriver:SetTimeouts", {"script": timeout_ms})
        name = "WebDriver:ExecuteAsyncScript" if asynchronous else "WebDriver:ExecuteScript"
        # The reply of a long script must not be given up on before the browser does.
        self.sock.settimeout(max(self.timeout, timeout_ms / 1000 + 10))
        try:
            return self.value(name, {"script": body, "args": list(args)})
        finally:
            self.sock.settimeout(self.timeout)

    def close(self):
        try:
            self.command("WebDriver:DeleteSession")
        except (MarionetteError, OSError):
            pass
        self.sock.close()
