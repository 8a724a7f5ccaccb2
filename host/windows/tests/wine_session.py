#!/usr/bin/env python3
"""Starts and stops what the wine tests share: a virtual X display and one warm wine prefix.

    wine_session.py start   Xvfb on a free display, the prefix made (first time) and its server kept
    wine_session.py stop    the prefix's server and the display ended

Paths and programs come from the environment (see tests/CMakeLists.txt). Every process started
here writes to files in the session folder, never to the caller's pipes: CTest waits for those to
close, and wine's own background processes would hold them open.
"""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

# Large enough for the window at 150 % (1800 x 1200 at 15, 15) and the DPI-change cases.
SCREEN = "2560x1600x24"


def session_dir() -> Path:
    path = Path(os.environ["KAVIRA_WINE_SESSION"])
    path.mkdir(parents=True, exist_ok=True)
    return path


def wine_env(display: str) -> dict:
    env = dict(os.environ)
    home = session_dir() / "home"
    home.mkdir(exist_ok=True)
    env.update(
        DISPLAY=display,
        WINEDEBUG="-all",
        # No offer to install Mono or Gecko while the prefix is made, no menu entries and file
        # associations written for the desktop.
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
        # What wine writes outside the prefix stays in the session folder.
        HOME=str(home),
    )
    return env


def start() -> int:
    # What an interrupted run left behind goes first.
    stop()
    folder = session_dir()
    log = open(folder / "session.log", "ab")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        [os.environ["KAVIRA_XVFB"], "-displayfd", str(write_fd), "-screen", "0", SCREEN, "-nolisten", "tcp"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_fd,), start_new_session=True)
    os.close(write_fd)
    with os.fdopen(read_fd) as reader:
        number = reader.readline().strip()
    if not number:
        print("wine session: Xvfb did not start (see session.log)", file=sys.stderr)
        return 1
    display = ":" + number
    (folder / "display").write_text(display)
    (folder / "xvfb.pid").write_text(str(xvfb.pid))

    env = wine_env(display)
    began = time.monotonic()
    # The server stays up between the tests' programs until stop.
    Path(os.environ["WINEPREFIX"]).mkdir(parents=True, exist_ok=True)
    subprocess.run([os.environ["KAVIRA_WINESERVER"], "-p"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                   stderr=log, check=True)
    # Makes the prefix the first time; later it only checks it is current.
    subprocess.run([os.environ["KAVIRA_WINE"], "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                   stderr=log, check=True, timeout=240)
    subprocess.run([os.environ["KAVIRA_WINE"], "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                   stdout=log, stderr=log, check=True, timeout=120)
    print(f"wine session: display {display}, prefix {os.environ['WINEPREFIX']} ready in "
          f"{time.monotonic() - began:.1f} s")
    return 0


def stop() -> int:
    folder = session_dir()
    display_file = folder / "display"
    display = display_file.read_text() if display_file.exists() else ""
    with open(folder / "session.log", "ab") as log:
        subprocess.run([os.environ["KAVIRA_WINESERVER"], "-k"], env=wine_env(display), stdin=subprocess.DEVNULL,
                       stdout=log, stderr=log, check=False)
    pid_file = folder / "xvfb.pid"
    if pid_file.exists():
        try:
            os.kill(int(pid_file.read_text()), signal.SIGTERM)
        except ProcessLookupError:
            pass
        pid_file.unlink()
    display_file.unlink(missing_ok=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(start() if sys.argv[1] == "start" else stop())
