#!/usr/bin/env python3
"""The web page in headless Chromium, driven through chromedriver's HTTP API.

Serves the built page (build/wasm/web/site) on the loopback address and:
  - renders the first 10 seconds of songs (XM and MOD files, a module image,
    packed data) through an OfflineAudioContext with the page's own worklet,
    turns the floats back into 16-bit samples and compares them sample for
    sample with `tune render` of the same length;
  - gives the page a damaged file through its file input and checks the
    line it shows against the one `tune info` prints for that file.
  - plays a song chosen in the page and works its controls.
With --screenshot PATH it saves a picture of the page while the song plays.

Usage: page_test.py SITE_DIR TUNE [--shared DIR] [--screenshot PATH]
Only the standard library; needs chromium and chromium-driver.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

FRAMES = 441000  # 10 seconds at 44100 Hz
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--autoplay-policy=no-user-gesture-required", "--window-size=1100,900",
]
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# Renders a file served beside the page, with the page's engine or with the
# player alone; returns its 16-bit samples, left first, as base64.
RENDER_SCRIPT = """
const [name, frames, converters, done] = arguments;
(async () => {
  const tune = converters ? await window.tunePage.ready
                          : await (await import('./tune.js')).Tune.load({ converters: false });
  const bytes = new Uint8Array(await (await fetch('files/' + name)).arrayBuffer());
  const song = tune.open(name, bytes);
  if (!song.ok) return done({ error: song.error });
  const { left, right } = await tune.renderOffline(song, frames);
  const pcm = new Int16Array(2 * frames);
  for (let i = 0; i < frames; i++) {
    pcm[2 * i] = Math.round(left[i] * 32768);
    pcm[2 * i + 1] = Math.round(right[i] * 32768);
  }
  const bytesOut = new Uint8Array(pcm.buffer);
  let text = '';
  for (let i = 0; i < bytesOut.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytesOut.subarray(i, i + 0x8000));
  }
  done({ pcm: btoa(text) });
})().catch((e) => done({ error: String(e) }));
"""


# The page's position line as [order, row].
POSITION = ("document.getElementById('position').textContent.match(/order +(\\d+).*row +(\\d+)/)"
            "?.slice(1).map(Number) ?? [-1, -1]")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """A chromedriver session over its W3C HTTP API."""

    def __init__(self, user_data_dir):
        self.port = free_port()
        self.process = subprocess.Popen(["chromedriver", f"--port={self.port}"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                if self.call("GET", "/status")["ready"]:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise RuntimeError("chromedriver did not start")
            time.sleep(0.2)
        options = {"binary": shutil.which("chromium") or "/usr/bin/chromium",
                   "args": CHROMIUM_FLAGS + [f"--user-data-dir={user_data_dir}"]}
        session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}})
        self.session = f"/session/{session['sessionId']}"
        self.call("POST", self.session + "/timeouts", {"script": 180000, "pageLoad": 60000})

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=240) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"chromedriver {method} {path}: {error.read()[:500]!r}") from None

    def go(self, url):
        self.call("POST", self.session + "/url", {"url": url})

    def run_async(self, script, *args):
        return self.call("POST", self.session + "/execute/async", {"script": script, "args": list(args)})

    def run(self, script, *args):
        return self.call("POST", self.session + "/execute/sync", {"script": script, "args": list(args)})

    def element(self, css):
        found = self.call("POST", self.session + "/element", {"using": "css selector", "value": css})
        return found[ELEMENT]

    def send_file(self, css, path):
        self.call("POST", f"{self.session}/element/{self.element(css)}/value", {"text": path})

    def click(self, css):
        self.call("POST", f"{self.session}/element/{self.element(css)}/click", {})

    def text(self, css):
        return self.call("GET", f"{self.session}/element/{self.element(css)}/text")

    def wait_for(self, script, what, seconds=30):
        deadline = time.monotonic() + seconds
        while not self.run(script):
            if time.monotonic() > deadline:
                raise RuntimeError(f"the page did not show {what}")
            time.sleep(0.2)

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", self.session + "/screenshot")))

    def close(self):
        try:
            self.call("DELETE", self.session)
        finally:
            self.process.terminate()
            self.process.wait(timeout=10)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def serve(root):
    handler = functools.partial(QuietHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def tune(tune_path, *args, cwd=None):
    return subprocess.run([tune_path, *args], cwd=cwd, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("tune")
    parser.add_argument("--shared", default=os.path.join(os.path.dirname(__file__), "../../../shared"))
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    tune_path = os.path.abspath(args.tune)
    xm = os.path.join(args.shared, "xm/songs/grass_near_the_house.xm")
    mod = os.path.join(args.shared, "mod/songs/ponylips.mod")

    work = tempfile.mkdtemp(prefix="tune-page-")
    root = os.path.join(work, "site")
    files = os.path.join(root, "files")
    shutil.copytree(args.site, root)
    os.makedirs(files)
    shutil.copy(xm, os.path.join(files, "song.xm"))
    shutil.copy(mod, os.path.join(files, "song.mod"))
    for out, extra in (("song.tune", []), ("song.qv", ["--pack"])):
        made = tune(tune_path, "convert", os.path.join(files, "song.xm"), "-o", os.path.join(files, out), *extra)
        if made.returncode != 0:
            sys.exit(f"tune convert: {made.stderr.decode()}")
    with open(xm, "rb") as f:
        damaged = f.read()[:400]
    with open(os.path.join(files, "damaged.xm"), "wb") as f:
        f.write(damaged)

    server = serve(root)
    driver = Driver(os.path.join(work, "chromium"))
    passed = failed = 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        print(f"{'ok' if ok else 'FAILED'}: {name}{'' if ok else ': ' + detail}", flush=True)
        passed, failed = passed + ok, failed + (not ok)

    try:
        driver.go(f"http://127.0.0.1:{server.server_port}/index.html")
        driver.wait_for("return document.getElementById('message').textContent.startsWith('Ready')",
                        "that the engine is ready")

        # The same samples as `tune render`: an XM and a MOD converted in the
        # page, a module image and packed data, and packed data read by the
        # player alone.
        for name, converters in (("song.xm", True), ("song.mod", True), ("song.tune", True), ("song.qv", True),
                                 ("song.qv", False)):
            label = f"render {name}{'' if converters else ' (player alone)'}"
            expected = tune(tune_path, "render", os.path.join(files, name), "--frames", str(FRAMES), "-o", "-").stdout
            result = driver.run_async(RENDER_SCRIPT, name, FRAMES, converters)
            if "error" in result:
                check(label, False, result["error"])
                continue
            pcm = base64.b64decode(result["pcm"])
            first = next((i // 2 for i in range(0, min(len(pcm), len(expected)), 2)
                          if pcm[i:i + 2] != expected[i:i + 2]), None)
            check(f"{label}: {FRAMES // 44100} s match tune render",
                  len(pcm) == len(expected) == 4 * FRAMES and first is None and any(expected),
                  f"{len(pcm)} bytes against {len(expected)}, first differing sample {first}")

        # A damaged file through the file input: the page shows the line that
        # `tune info` prints for it.
        driver.send_file("#file", os.path.join(files, "damaged.xm"))
        driver.wait_for("return document.getElementById('message').classList.contains('refused')",
                        "a refusal")
        shown = driver.text("#message")
        said = tune(tune_path, "info", "damaged.xm", cwd=files).stderr.decode().strip()
        check("a damaged file is refused with tune's one line", shown == said and "\n" not in said,
              f"page {shown!r}, tune {said!r}")

        # A song chosen in the page plays in real time, and its controls
        # act: the next order, pause (the row holds), resume.
        driver.send_file("#file", os.path.abspath(xm))
        driver.wait_for(f"return ({POSITION})[1] >= 4", "the song playing")
        driver.click("#next")
        driver.wait_for(f"return ({POSITION})[0] === 1", "order 1 after next")
        driver.click("#play")
        time.sleep(0.3)
        held = driver.run(f"return {POSITION}")
        time.sleep(0.5)
        still = driver.run(f"return {POSITION}")
        driver.click("#play")
        driver.wait_for(f"return ({POSITION})[1] !== {held[1]}", "the song going on after pause")
        check("the page plays a song, and next, pause and resume act", held == still, f"{held} then {still}")

        if args.screenshot:
            time.sleep(3)
            driver.screenshot(args.screenshot)
            print(f"screenshot: {args.screenshot}")
    finally:
        driver.close()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
