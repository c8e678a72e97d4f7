#!/usr/bin/python3
"""The web control page in a real browser: Debian's chromium, headless, driven by chromedriver
through python3-selenium, against the real console (offscreen) with generated clips.

Checks: the page loads and shows the on-air item and the tally; a click on "Câmera" switches the
program; the remaining time counts down through the WebSocket; a wrong token shows a clear
refusal. With --screenshot PATH it saves a picture of the page (docs/control-page.png).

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
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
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
        clips = [("Abertura do jornal.mp4", "red", 30), ("Bloco 1.mp4", "green", 8),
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
                f.write(f"{i}#00:00:{seconds:02d}#{os.path.join(work, name)}#0#0\r\n")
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

        driver.get(f"http://127.0.0.1:{port}/?token={TOKEN}")
        wait.until(lambda d: "Abertura do jornal.mp4" in d.find_element(By.ID, "item-name").text)
        check(True, "the page shows the on-air item")
        wait.until(lambda d: d.find_element(By.ID, "link").text == "Ao vivo")
        check("on-air" in driver.find_element(By.ID, "btn-playlist").get_attribute("class"),
              "tally on Playlist")
        rows = driver.find_elements(By.CSS_SELECTOR, "#playlist li")
        check(len(rows) == 3 and "on-air" in rows[0].get_attribute("class"),
              "playlist with the on-air row marked")

        # The remaining time counts down without a reload (through the WebSocket).
        first = seconds_of(driver.find_element(By.ID, "remaining").text)
        time.sleep(2.5)
        second = seconds_of(driver.find_element(By.ID, "remaining").text)
        check(1 <= first - second <= 4, f"remaining counts down ({first} s then {second} s)")

        # A click on "Câmera" switches the program.
        driver.find_element(By.ID, "btn-camera").click()
        wait.until(lambda d: "on-air" in d.find_element(By.ID, "btn-camera").get_attribute("class"))
        status = api(port, "GET", "/api/v1/status")[1]
        check(status["program"] == "camera", "Câmera switched the program")
        check("on-air" not in driver.find_element(By.ID, "btn-playlist").get_attribute("class"),
              "tally left Playlist")

        # A click on a row cues it.
        driver.find_element(By.ID, "btn-stop").click()
        driver.find_element(By.ID, "btn-playlist").click()
        time.sleep(0.5)
        driver.find_elements(By.CSS_SELECTOR, "#playlist li")[1].click()
        wait.until(lambda d: "Bloco 1.mp4" in d.find_element(By.ID, "item-name").text)
        check(api(port, "GET", "/api/v1/status")[1]["item"]["index"] == 1, "a row click cues it")
        driver.find_element(By.ID, "btn-play").click()
        time.sleep(1.5)
        if args.screenshot:
            driver.save_screenshot(args.screenshot)
            print("screenshot:", args.screenshot)

        # A wrong token: a clear refusal.
        driver.get(f"http://127.0.0.1:{port}/?token=wrong")
        body = driver.find_element(By.TAG_NAME, "body").text
        check("Acesso recusado" in body, "a wrong token shows a refusal")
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
