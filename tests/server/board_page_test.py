#!/usr/bin/env python3
"""The public leaderboard page in a real browser: Debian's chromium, headless, driven over the
DevTools protocol on a pipe (no debugging port). A real scoreserver on a free port of 127.0.0.1 holds
seeded scores; the test loads the page, reads what it shows, clicks the tabs, searches a name,
checks a hostile name stays text, and keeps screenshots at phone and desktop width.

Usage: board_page_test.py path/to/scoreserver screenshot-dir
Exit status 77 (skipped) when chromium is not installed, outside CI.
"""
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

HOSTILE = "<img src=x onerror=alert(1)>"
TIMEOUT = 60  # seconds; only a guard against hangs, never a measure


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


class Server:
    """scoreserver on 127.0.0.1:0 with an SQLite store in a temp directory."""

    def __init__(self, exe, workdir):
        self.log_path = os.path.join(workdir, "server.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            # The test submits many scores from one address: no per-client rate limit.
            [exe, "--listen", "127.0.0.1:0", "--db", "sqlite:" + os.path.join(workdir, "scores.db"),
             "--rate-limit-burst", "0"],
            stdout=self.log, stderr=self.log)
        deadline = time.time() + TIMEOUT
        self.port = 0
        while time.time() < deadline and not self.port:
            with open(self.log_path) as f:
                text = f.read()
            mark = "listening on 127.0.0.1:"
            if mark in text:
                self.port = int(text.split(mark, 1)[1].split(",", 1)[0])
            elif self.proc.poll() is not None:
                raise Failure("scoreserver did not start:\n" + text)
            else:
                time.sleep(0.05)
        check(self.port, "scoreserver did not start in time")

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def submit(self, name, score, mode):
        query = urllib.parse.urlencode({
            "appid": 50003, "type": mode, "username": name, "score": score, "phone": "", "telco": "",
            "platform": "Linux", "devicename": "browser test", "resolution": "1920x1080"},
            quote_via=urllib.parse.quote)
        with urllib.request.urlopen(self.url("/api/getphone/sendscore.php?" + query), timeout=TIMEOUT) as r:
            check(r.status == 200, "submission refused")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=TIMEOUT)
        self.log.close()


class Browser:
    """chromium --headless with the DevTools protocol on fds 3 (commands in) and 4 (answers out)."""

    def __init__(self, exe, workdir):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--disable-default-apps", "--no-default-browser-check",
                "--disable-dev-shm-usage",  # containers often have a tiny /dev/shm
                "--user-data-dir=" + os.path.join(workdir, "profile"), "--remote-debugging-pipe",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # chromium's sandbox refuses to run as root

        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.stderr = open(os.path.join(workdir, "chromium.log"), "w")
        self.proc = subprocess.Popen(args, preexec_fn=child_fds, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                     stdout=self.stderr, stderr=self.stderr)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            check(left > 0, "chromium did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 1 << 16)
                check(chunk, "chromium closed its DevTools pipe (see chromium.log)")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + TIMEOUT
        while True:
            got = self._read_message(deadline)
            if got.get("id") == self.next_id:
                check("error" not in got, "%s failed: %s" % (method, got.get("error")))
                return got.get("result", {})
            self.events.append(got)

    def pump(self, seconds):
        """Collects events for a moment."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            ready, _, _ = select.select([self.from_browser], [], [], max(0, deadline - time.time()))
            if not ready:
                break
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                break
            self.buffer += chunk
            while b"\0" in self.buffer:
                message, self.buffer = self.buffer.split(b"\0", 1)
                self.events.append(json.loads(message))

    def open_page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page.enable", "Runtime.enable", "Log.enable"):
            self.send(domain)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        check("exceptionDetails" not in result, "script failed: %s" % result.get("exceptionDetails"))
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            self.pump(0.05)
        raise Failure("timed out waiting for " + what)

    def click(self, selector):
        """A real mouse click at the middle of the element."""
        box = self.evaluate("(() => { const e = document.querySelector(%s); e.scrollIntoView({block: 'center'});"
                            " const r = e.getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left",
                                                   "clickCount": 1})

    def type_text(self, text):
        self.send("Input.insertText", {"text": text})

    def press_enter(self):
        for kind in ("keyDown", "keyUp"):
            self.send("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter",
                                                 "windowsVirtualKeyCode": 13, "text": "\r" if kind == "keyDown" else ""})

    def screenshot(self, path, width, height, mobile):
        self.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": 1,
                                                         "mobile": mobile})
        self.pump(0.3)
        full = self.evaluate("document.documentElement.scrollHeight")
        data = self.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True,
                                                    "clip": {"x": 0, "y": 0, "width": width,
                                                             "height": max(height, full), "scale": 1}})["data"]
        import base64
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def problems(self, expected_404s):
        """Console errors, uncaught exceptions, failed loads and CSP reports, and any dialog, apart from
        the browser's own note of each expected 404 answer (given as the ends of their URLs)."""
        out = []
        expected = list(expected_404s)
        for e in self.events:
            method, params = e.get("method"), e.get("params", {})
            if method == "Runtime.exceptionThrown":
                out.append("exception: %s" % params.get("exceptionDetails", {}).get("text"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                out.append("console.%s: %s" % (params["type"], [a.get("value") for a in params.get("args", [])]))
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                entry = params["entry"]
                url = entry.get("url", "")
                if entry.get("source") == "network" and "404" in entry.get("text", "") and any(
                        url.endswith(e) for e in expected):
                    expected.remove(next(e for e in expected if url.endswith(e)))
                    continue
                out.append("log: %s (%s)" % (entry.get("text"), url))
            elif method == "Page.javascriptDialogOpening":
                out.append("a dialog opened: %s" % params.get("message"))
        return out

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.stderr.close()


ROWS_JS = ("Array.from(document.querySelectorAll('#rows li')).map(li => "
           "[li.querySelector('.rank').textContent, li.querySelector('.name').textContent, "
           "li.querySelector('.score').textContent])")


def rows_are(browser, expected, what):
    """Waits until the page shows exactly these rows."""
    want = json.dumps(expected, separators=(",", ":"))
    try:
        browser.wait_for("JSON.stringify(%s) === %s" % (ROWS_JS, json.dumps(want)), what)
    except Failure:
        raise Failure("%s: the page shows %s, status %r" % (what, browser.evaluate("JSON.stringify(%s)" % ROWS_JS),
                                                          browser.evaluate("document.querySelector('#status').textContent")))


def main():
    server_exe, shots = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        if os.environ.get("CI") == "true":
            print("chromium is required in CI (scripts/setup installs it)")
            return 1
        print("chromium is not installed: the page's browser test is skipped")
        return 77
    os.makedirs(shots, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="board-page-test-")
    server = browser = None
    try:
        server = Server(server_exe, workdir)
        # GIVEN 30 classic scores (a hostile name among them) and three speed scores
        classic = [("PILOT %02d" % i, 1000 - 10 * i) for i in range(1, 30)] + [(HOSTILE, 985)]
        for name, score in classic:
            server.submit(name, score, 1)
        speed = [("SWIFT", 70), ("QUICK", 50), ("RAPID", 60)]
        for name, score in speed:
            server.submit(name, score, 2)
        ranked = sorted(classic, key=lambda r: -r[1])  # scores are distinct
        expected_top = [[str(i + 1), n, str(s)] for i, (n, s) in enumerate(ranked)]

        browser = Browser(chromium, workdir)
        browser.open_page()
        browser.send("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": 900, "deviceScaleFactor": 1,
                                                            "mobile": False})
        browser.send("Page.navigate", {"url": server.url("/boards/50003")})

        # THEN the top 25 classic rows of today show in rank order, with a MORE button
        rows_are(browser, expected_top[:25], "the top 25 classic rows")
        check(browser.evaluate("document.querySelector('#modes [data-type=\"1\"]').getAttribute('aria-pressed')")
              == "true", "CLASSIC is not the chosen tab")
        check(browser.evaluate("document.querySelector('.title').naturalWidth") == 900,
              "the title picture did not load")
        # ... the hostile name is text: no element made of it, no dialog
        check(browser.evaluate("document.querySelectorAll('#rows img, #rows [onerror]').length") == 0,
              "the hostile name became HTML")
        check(browser.evaluate("document.querySelector('#rows li:nth-child(2) .name').textContent") == HOSTILE,
              "the hostile name does not show as text")
        browser.screenshot(os.path.join(shots, "board-page-desktop.png"), 1280, 900, False)
        browser.screenshot(os.path.join(shots, "board-page-phone.png"), 390, 844, True)
        browser.send("Emulation.setDeviceMetricsOverride", {"width": 1280, "height": 900, "deviceScaleFactor": 1,
                                                            "mobile": False})

        browser.click("#more")
        rows_are(browser, expected_top, "all 30 classic rows after MORE")
        browser.wait_for("document.querySelector('#more').hidden", "MORE to hide after the last page")

        # WHEN the SPEED and WEEKLY tabs are chosen
        browser.click('#modes [data-type="2"]')
        expected_speed = [["1", "SWIFT", "70"], ["2", "RAPID", "60"], ["3", "QUICK", "50"]]
        rows_are(browser, expected_speed, "the speed rows")
        browser.click('#windows [data-window="weekly"]')
        rows_are(browser, expected_speed, "the weekly speed rows")
        check("type=2" in browser.evaluate("location.search") and "window=weekly" in browser.evaluate("location.search"),
              "the address does not keep the chosen tabs")
        browser.click('#modes [data-type="3"]')
        browser.wait_for("document.querySelector('#status').textContent.startsWith('No scores this week')",
                         "the empty time list's message")

        # WHEN a player is searched (in small letters) on the classic all-time list
        browser.click('#modes [data-type="1"]')
        browser.click('#windows [data-window="all"]')
        rows_are(browser, expected_top[:25], "the all-time classic rows")
        browser.click("#name")
        browser.type_text("pilot 20")
        browser.press_enter()
        around = expected_top[15:26]  # PILOT 20 is 21st: five rows above, five below
        rows_are(browser, around, "the rows around PILOT 20")
        check(browser.evaluate("document.querySelector('#rows li.found .name').textContent") == "PILOT 20",
              "the found row is not marked")
        browser.screenshot(os.path.join(shots, "board-page-search-phone.png"), 390, 844, True)

        # ... and a name that has no score
        browser.click("#name")
        browser.evaluate("document.querySelector('#name').value = ''")
        browser.type_text("NOBODY")
        browser.press_enter()
        browser.wait_for("document.querySelector('#status').textContent === 'NOBODY has no score of all time in "
                         "this mode.' && document.querySelectorAll('#rows li').length === 0", "the not-found message")

        # ... and the hostile name itself
        browser.evaluate("document.querySelector('#name').value = ''")
        browser.click("#name")
        browser.type_text(HOSTILE)
        browser.press_enter()
        browser.wait_for("document.querySelector('#rows li.found .name') && "
                         "document.querySelector('#rows li.found .name').textContent === %s" % json.dumps(HOSTILE),
                         "the hostile name found as text")
        check(browser.evaluate("document.querySelectorAll('#rows img, #status img').length") == 0,
              "the hostile name became HTML")
        browser.click("#top")
        rows_are(browser, expected_top[:25], "the top rows again")

        browser.pump(0.5)
        # The only failed loads are the answers "no such player" to the two names that have none.
        problems = browser.problems(["/around/pilot%2020?n=5", "/around/NOBODY?n=5"])
        check(not problems, "the page reported problems:\n  " + "\n  ".join(problems))
        print("board page: all checks passed; screenshots in " + shots)
        return 0
    except Failure as e:
        print("FAILED: %s" % e)
        for name in ("server.log", "chromium.log"):
            path = os.path.join(workdir, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print("--- %s (last lines)\n%s" % (name, "".join(f.readlines()[-30:])))
        return 1
    finally:
        if browser:
            browser.close()
        if server:
            server.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
