#!/usr/bin/env python3
"""The web page in headless Chromium, driven through chromedriver's HTTP API.

Serves the built page (build/wasm/web/site) on the loopback address and:
  - renders the first 10 seconds of songs (XM and MOD files, a module image,
    packed data) through an OfflineAudioContext with the page's own worklet,
    turns the floats back into 16-bit samples and compares them sample for
    sample with `tune render` of the same length;
  - gives the page a damaged file through its file input and checks the
    line it shows against the one `tune info` prints for that file.
  - makes the Windows program and the WAV file of an XM and a MOD song with
    the page's buttons (downloaded by the browser) and with tune.wav's
    options, and compares them byte for byte with `tune program` and `tune
    render`;
  - drops a playlist of two files on the page and goes through it with the
    keys and the buttons;
  - plays a song chosen in the page, works its controls, and clicks its time
    bar, checking the order it lands on.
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
  const song = await tune.open(name, bytes);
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


# A WAV file made with tune.wav's options, as base64.
WAV_SCRIPT = """
const [name, seconds, order, done] = arguments;
(async () => {
  const tune = await window.tunePage.ready;
  const bytes = new Uint8Array(await (await fetch('files/' + name)).arrayBuffer());
  const song = await tune.open(name, bytes);
  if (!song.ok) return done({ error: song.error });
  const wav = await tune.wav(song, { seconds, order });
  let text = '';
  for (let i = 0; i < wav.length; i += 0x8000) text += String.fromCharCode.apply(null, wav.subarray(i, i + 0x8000));
  done({ wav: btoa(text) });
})().catch((e) => done({ error: String(e) }));
"""

# Drops files served beside the page on it, as a drag from a file manager
# would.
DROP_SCRIPT = """
const [names, done] = arguments;
(async () => {
  const transfer = new DataTransfer();
  for (const name of names) {
    const bytes = await (await fetch('files/' + name)).arrayBuffer();
    transfer.items.add(new File([bytes], name));
  }
  document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  done(true);
})().catch((e) => done(String(e)));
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
        self.downloads = os.path.join(user_data_dir, "downloads")
        os.makedirs(self.downloads)
        options = {"binary": shutil.which("chromium") or "/usr/bin/chromium",
                   "args": CHROMIUM_FLAGS + [f"--user-data-dir={user_data_dir}"],
                   "prefs": {"download.default_directory": self.downloads,
                             "download.prompt_for_download": False}}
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

    def click_at(self, css, x, y):
        """Clicks `css` at (x, y) pixels from its centre."""
        origin = {ELEMENT: self.element(css)}
        self.call("POST", self.session + "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pointerMove", "origin": origin, "x": int(x), "y": int(y)},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})

    def key(self, key):
        self.call("POST", self.session + "/actions", {"actions": [{
            "type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
        self.call("DELETE", self.session + "/actions")

    def downloaded(self, name, seconds=120):
        """The bytes of a finished download, once it is there."""
        path = os.path.join(self.downloads, name)
        deadline = time.monotonic() + seconds
        while not os.path.exists(path) or any(f.endswith(".crdownload") for f in os.listdir(self.downloads)):
            if time.monotonic() > deadline:
                raise RuntimeError(f"no download {name}: {os.listdir(self.downloads)}")
            time.sleep(0.2)
        with open(path, "rb") as f:
            return f.read()

    def clear_downloads(self):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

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
    for out, extra in (("song.tkz", []), ("song.qv", [])):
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
        for name, converters in (("song.xm", True), ("song.mod", True), ("song.tkz", True), ("song.qv", True),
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

        # The Windows program and the WAV file of an XM and a MOD song, made
        # with the page's buttons and downloaded: the bytes of `tune program`
        # from the tunedemo.exe the site carries, and of `tune render`.
        program = os.path.join(root, "tunedemo.exe")
        for name in ("song.xm", "song.mod"):
            path = os.path.join(files, name)
            driver.clear_downloads()
            driver.send_file("#file", path)
            driver.wait_for(f"return window.tunePage.song()?.name === {json.dumps(name)} && "
                            "document.getElementById('program-note').textContent.includes('KB,')",
                            f"the program of {name}", 120)
            driver.click("#program")
            made = driver.downloaded("song.exe")
            expected_exe = os.path.join(work, "expected.exe")
            said = tune(tune_path, "program", path, "-o", expected_exe, "--program", program)
            with open(expected_exe, "rb") as f:
                expected = f.read()
            check(f"{name}: the page's Windows program is tune program's", said.returncode == 0 and made == expected,
                  f"{len(made)} bytes against {len(expected)} ({said.stderr.decode().strip()})")
            driver.click("#wav")
            made = driver.downloaded("song.wav", 300)
            expected_wav = os.path.join(work, "expected.wav")
            tune(tune_path, "render", path, "-o", expected_wav)
            with open(expected_wav, "rb") as f:
                expected = f.read()
            check(f"{name}: the page's WAV is tune render's", made == expected and len(made) > 44,
                  f"{len(made)} bytes against {len(expected)}")
            # tune.wav's options: --seconds and --order.
            result = driver.run_async(WAV_SCRIPT, name, 5, 1)
            made = base64.b64decode(result.get("wav", ""))
            expected = tune(tune_path, "render", path, "--seconds", "5", "--order", "1", "-o", "-").stdout
            check(f"{name}: tune.wav(song, {{ seconds: 5, order: 1 }}) is tune render's",
                  made[44:] == expected and len(made) == 44 + 4 * 5 * 44100,
                  result.get("error", f"{len(made)} bytes against {len(expected)} + 44"))

        # A damaged file through the file input: the page shows the line that
        # `tune info` prints for it, offers no files, and downloads nothing.
        driver.clear_downloads()
        driver.send_file("#file", os.path.join(files, "damaged.xm"))
        driver.wait_for("return document.getElementById('message').classList.contains('refused')",
                        "a refusal")
        shown = driver.text("#message")
        said = tune(tune_path, "info", "damaged.xm", cwd=files).stderr.decode().strip()
        hidden = driver.run("return document.getElementById('player').hidden")
        time.sleep(0.5)
        check("a damaged file is refused with tune's one line, and nothing is offered",
              shown == said and "\n" not in said and hidden and os.listdir(driver.downloads) == [],
              f"page {shown!r}, tune {said!r}, player hidden {hidden}, downloads {os.listdir(driver.downloads)}")

        # A playlist of two files dropped on the page: the first plays; n, p
        # and the buttons go through them.
        message = "return document.getElementById('message').textContent"
        dropped = driver.run_async(DROP_SCRIPT, ["song.xm", "song.mod"])
        steps = []
        for how, act, expected in (("dropped", None, "song.xm:"), ("n", lambda: driver.key("n"), "song.mod:"),
                                   ("p", lambda: driver.key("p"), "song.xm:"),
                                   ("next song", lambda: driver.click("#next-song"), "song.mod:"),
                                   ("previous song", lambda: driver.click("#previous-song"), "song.xm:")):
            if act:
                act()
            try:
                driver.wait_for(f"{message}.startsWith({json.dumps(expected)}) && "
                                f"document.querySelectorAll('#playlist li').length === 2", f"{expected} after {how}")
                steps.append(how)
            except RuntimeError as error:
                steps.append(f"{how}: {error}")
                break
        check("a dropped playlist of two files, with next and previous",
              dropped is True and len(steps) == 5 and ":" not in "".join(steps), f"{dropped}, {steps}")

        # A song chosen in the page plays in real time, and its controls
        # act: the next order, pause (the row holds), resume.
        driver.send_file("#file", os.path.abspath(xm))
        driver.wait_for(f"return window.tunePage.song()?.name === {json.dumps(os.path.basename(xm))} && "
                        f"({POSITION})[1] >= 4", "the song playing")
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

        # The time bar: a click in the middle of an order position's stretch
        # of the song (where the song's walk first reaches it) plays from
        # that order.
        walk = driver.run("return window.tunePage.song().info")
        starts = walk["orderFrames"]
        frames = walk["frames"]
        reached = sorted((start, o) for o, start in enumerate(starts) if start >= 0) + [(frames, -1)]
        stretches = [(b[0] - a[0], a[1], (a[0] + b[0]) / 2) for a, b in zip(reached, reached[1:]) if a[1] > 1]
        _, order, middle = max(stretches)
        fraction = middle / frames
        width = driver.run("return document.getElementById('timebar').getBoundingClientRect().width")
        driver.click_at("#timebar", (fraction - 0.5) * width, 0)
        try:
            driver.wait_for(f"return ({POSITION})[0] === {order}", f"order {order} after the click", 5)
            landed = order
        except RuntimeError:
            landed = driver.text("#position")
        check(f"a click on the time bar at {fraction:.3f} plays from order {order}", landed == order, landed)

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
