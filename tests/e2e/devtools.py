"""Chromium's DevTools protocol over --remote-debugging-pipe: commands on the
browser's descriptor 3, replies and events on its descriptor 4, each message JSON
ended by a NUL byte. Sessions of attached targets are flat (one pipe for all)."""

import json
import os
import queue
import threading
import time


class DevToolsError(Exception):
    pass


class DevToolsPipe:
    def __init__(self):
        self.to_browser_read, self.to_browser = os.pipe()
        self.from_browser, self.from_browser_write = os.pipe()
        self.next_id = 0
        self.lock = threading.Lock()
        self.waiting = {}
        self.events = queue.Queue()
        self.reader = None

    def child_setup(self):
        """For subprocess's preexec_fn: the pipe ends on the browser's descriptors 3 and 4."""
        os.dup2(self.to_browser_read, 3)
        os.dup2(self.from_browser_write, 4)

    def started(self):
        """After the browser has started: our copies of its ends are closed, the reader runs."""
        os.close(self.to_browser_read)
        os.close(self.from_browser_write)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                data = os.read(self.from_browser, 1 << 20)
            except OSError:
                data = b""
            if not data:
                break
            pending += data
            *messages, pending = pending.split(b"\0")
            for raw in messages:
                message = json.loads(raw)
                if "id" in message:
                    with self.lock:
                        box = self.waiting.pop(message["id"], None)
                    if box:
                        box.put(message)
                else:
                    self.events.put(message)
        with self.lock:
            boxes = list(self.waiting.values())
            self.waiting.clear()
        for box in boxes:
            box.put({"error": {"message": "the browser closed the DevTools pipe"}})

    def send(self, method, params=None, session=None, timeout=30):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
            box = self.waiting[ident] = queue.Queue()
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        try:
            reply = box.get(timeout=timeout)
        except queue.Empty:
            raise DevToolsError(f"{method}: no reply within {timeout} s")
        if "error" in reply:
            raise DevToolsError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def next_event(self, method, session=None, timeout=30):
        """The parameters of the next event of this method (in this session); the
        events before it are dropped."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                break
            if event.get("method") == method and session in (None, event.get("sessionId")):
                return event.get("params", {})
        raise DevToolsError(f"no {method} event within {timeout} s")

    def evaluate(self, session, expression, timeout=30):
        """The value of an expression (awaited if a promise) in an attached target."""
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError(f"evaluate failed: {text}")
        return result["result"].get("value")

    def targets(self):
        return self.send("Target.getTargets")["targetInfos"]

    def attach(self, target_id):
        return self.send("Target.attachToTarget", {"targetId": target_id,
                                                   "flatten": True})["sessionId"]

    def close(self):
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
