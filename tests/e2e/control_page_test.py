#!/usr/bin/python3
"""The web control page in a real browser: Debian's chromium, headless, driven by chromedriver
through python3-selenium, against the real console (offscreen) with generated clips.

Checks: the page loads and shows the on-air item, the tally and "Conectado"; a click on "Câmera"
switches the program; the remaining time counts down through the WebSocket; while an item plays, a
tap on a row or on Stop asks in the page's own dialog ("Não" and Escape change nothing, "Sim" by
mouse or keyboard goes through, a second tap while it is open sends nothing); with nothing
playing a row tap cues at once; a wrong token shows a clear refusal. With --screenshot PATH it
saves a picture of the page (docs/control-page.png).

Usage: control_page_test.py --exe build/release/bin/vexto [--screenshot docs/control-page.png]
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

TOKEN = "t0k3n"
# Straight to the console, whatever proxy the environment names.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_clip(path, colour, seconds):
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", f"color=c={colour}:s=640x360:r=30000/1001:d={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=1000:sample_rate=48000:duration={seconds}",
         "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path],
        check=True)


def api(port, method, path, body=None, token=TOKEN):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    if data:
        req.add_header("Content-Type", "application/json")
    try:
        with OPENER.open(req, timeout=5) as r:
            return r.status, json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, None
    except (urllib.error.URLError, ConnectionError):
        return 0, None


class CannotGoOn(Exception):
    """A step the rest of the run depends on did not happen (already reported as a failure)."""


def seconds_of(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="vexto-page-")
    console = None
    driver = None
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            failures.append(what)

    try:
        exe = os.path.join(work, "vexto")
        shutil.copy(args.exe, exe)
        # The first two outlast the questions asked while they play, so that none ends and
        # hands over to the next item in between.
        clips = [("Abertura do jornal.mp4", "red", 60), ("Bloco 1.mp4", "green", 30),
                 ("Encerramento.mp4", "blue", 8)]
        for name, colour, seconds in clips:
            make_clip(os.path.join(work, name), colour, seconds)
        port = free_port()
        with open(os.path.join(work, "vexto.ini"), "w", newline="") as f:
            f.write("[controle_remoto]\r\nserial=0\r\nhttp=1\r\n"
                    f"porta_http={port}\r\nendereco_http=127.0.0.1\r\ntoken={TOKEN}\r\n"
                    "[cronometro]\r\nalerta_seg=10\r\nalerta_critico_seg=5\r\n")
        with open(os.path.join(work, "vexto.vxt"), "w", newline="") as f:
            for i, (name, _, seconds) in enumerate(clips):
                length = f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
                f.write(f"{i}#{length}#{os.path.join(work, name)}#0#0\r\n")
        env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
        console = subprocess.Popen([exe], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        for _ in range(300):
            if api(port, "GET", "/api/v1/status")[0] == 200:
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("the console never answered")

        # On air: the first clip, playing on the program.
        check(api(port, "POST", "/api/v1/cue", {"index": 0})[0] == 200, "cue by the API")
        check(api(port, "POST", "/api/v1/program/playlist")[0] == 200, "program by the API")
        check(api(port, "POST", "/api/v1/play")[0] == 200, "play by the API")

        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=412,915",
                  "--disable-dev-shm-usage", "--hide-scrollbars", "--no-proxy-server"):
            options.add_argument(a)
        service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
        driver = webdriver.Chrome(service=service, options=options)
        wait = WebDriverWait(driver, 10)

        def until(condition, what):
            try:
                wait.until(condition)
            except TimeoutException:
                check(False, what)
                raise CannotGoOn(what)
            check(True, what)

        def text_of(element_id):
            return driver.find_element(By.ID, element_id).text

        def rows():
            return driver.find_elements(By.CSS_SELECTOR, "#playlist li")

        def asking(d):
            return d.find_element(By.ID, "ask").get_attribute("open") is not None

        def focused():
            return driver.switch_to.active_element.get_attribute("id")

        def sent():
            """The commands the page has sent (and had answered) since the last call."""
            return driver.execute_script(
                "const sent = performance.getEntriesByType('resource')"
                "  .filter((e) => e.initiatorType === 'fetch' && !/playlist|status/.test(e.name))"
                "  .map((e) => e.name.replace(/^.*api[/]v1[/]/, ''));"
                "performance.clearResourceTimings();"
                "return sent;")

        def on_air():
            item = api(port, "GET", "/api/v1/status")[1]["item"]
            return (item["index"], item["status"]) if item else None

        # A wrong token: a clear refusal.
        driver.get(f"http://127.0.0.1:{port}/?token=wrong")
        body = driver.find_element(By.TAG_NAME, "body").text
        check("Acesso recusado" in body, "a wrong token shows a refusal")

        driver.get(f"http://127.0.0.1:{port}/?token={TOKEN}")
        wait.until(lambda d: "Abertura do jornal.mp4" in d.find_element(By.ID, "item-name").text)
        check(True, "the page shows the on-air item")
        until(lambda d: text_of("link") == "Conectado", 'the connection label reads "Conectado"')
        check("on-air" in driver.find_element(By.ID, "btn-playlist").get_attribute("class"),
              "tally on Playlist")
        check(len(rows()) == 3 and "on-air" in rows()[0].get_attribute("class"),
              "playlist with the on-air row marked")

        # The remaining time counts down without a reload (through the WebSocket).
        first = seconds_of(text_of("remaining"))
        time.sleep(2.5)
        second = seconds_of(text_of("remaining"))
        check(1 <= first - second <= 4, f"remaining counts down ({first} s then {second} s)")

        # A click on "Câmera" switches the program.
        driver.find_element(By.ID, "btn-camera").click()
        wait.until(lambda d: "on-air" in d.find_element(By.ID, "btn-camera").get_attribute("class"))
        status = api(port, "GET", "/api/v1/status")[1]
        check(status["program"] == "camera", "Câmera switched the program")
        check("on-air" not in driver.find_element(By.ID, "btn-playlist").get_attribute("class"),
              "tally left Playlist")
        driver.find_element(By.ID, "btn-playlist").click()
        wait.until(lambda d: "on-air" in
                   d.find_element(By.ID, "btn-playlist").get_attribute("class"))

        # While an item plays, a tap that would take it off the air asks first, in the page's own
        # dialog with the focus on "Não"; answering no in either way sends nothing.
        def asked(tap, what):
            tap()
            until(asking, f"{what} asks first")
            check(text_of("ask-text") == "Interromper o item no ar?",
                  f"{what}: the question is the console's ({text_of('ask-text')!r})")
            check(focused() == "ask-no", f"{what}: the focus is on Não ({focused()!r})")

        taps = {"a row tap": lambda: rows()[1].click(),
                "Stop": lambda: driver.find_element(By.ID, "btn-stop").click()}
        answers_no = {"Não": lambda: driver.find_element(By.ID, "ask-no").click(),
                      "Escape": lambda: driver.switch_to.active_element.send_keys(Keys.ESCAPE)}
        playing = on_air()
        check(playing == (0, "Reproduzindo"), f"the first item plays ({playing})")
        for tap_name, tap in taps.items():
            for no_name, answer in answers_no.items():
                what = f"{tap_name} then {no_name}"
                asked(tap, what)
                sent()
                answer()
                until(lambda d: not asking(d), f"{what}: the dialog closes")
                time.sleep(0.3)  # room for a request the page should not have sent
                check(sent() == [], f"{what}: nothing sent")
                check(on_air() == playing, f"{what}: the item still plays ({on_air()})")
                check(text_of("item-status") == "Reproduzindo" and
                      text_of("message") == "Nada foi feito.",
                      f"{what}: the page says nothing happened ({text_of('message')!r})")

        # "Sim" sends the tapped row's cue again, forced; a second tap while the question is open
        # (dispatched by script: the dialog keeps the pointer off the page) sends nothing.
        asked(taps["a row tap"], "a row tap")
        sent()
        driver.execute_script("document.querySelectorAll('#playlist li')[2].click()")
        time.sleep(0.3)
        check(sent() == [] and text_of("ask-what") == "Preparar 2. Bloco 1.mp4",
              f"a second tap sends nothing and leaves the question ({text_of('ask-what')!r})")
        driver.find_element(By.ID, "ask-yes").click()
        until(lambda d: "Bloco 1.mp4" in d.find_element(By.ID, "item-name").text,
              "Sim cues the tapped row")
        check(on_air() == (1, "Preparado"), f"the tapped row is cued, nothing else ({on_air()})")

        # The same for Stop, answered from the keyboard alone.
        driver.find_element(By.ID, "btn-play").click()
        until(lambda d: text_of("item-status") == "Reproduzindo", "Play plays the cued row")
        asked(taps["Stop"], "Stop")
        driver.switch_to.active_element.send_keys(Keys.SHIFT, Keys.TAB)
        check(focused() == "ask-yes", f"Shift+Tab reaches Sim ({focused()!r})")
        driver.switch_to.active_element.send_keys(Keys.ENTER)
        until(lambda d: text_of("item-status") == "Preparado", "Sim (Enter) stops the item")
        check(on_air() == (1, "Preparado"), f"the item is stopped ({on_air()})")

        # With nothing playing a row tap cues at once.
        rows()[2].click()
        until(lambda d: "Encerramento.mp4" in d.find_element(By.ID, "item-name").text,
              "a row tap with nothing playing cues it")
        check(not asking(driver) and on_air() == (2, "Preparado"),
              f"without a question ({on_air()})")
        driver.find_element(By.ID, "btn-play").click()
        time.sleep(1.5)
        if args.screenshot:
            driver.save_screenshot(args.screenshot)
            print("screenshot:", args.screenshot)
    except CannotGoOn:
        pass
    finally:
        if driver:
            driver.quit()
        if console:
            console.send_signal(signal.SIGTERM)
            try:
                code = console.wait(30)
                check(code == 0, f"console closed with {code}")
            except subprocess.TimeoutExpired:
                console.kill()
                failures.append("console did not close")
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("FAILED:", "; ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
