"""kavira.exe under wine, with the test double of the engine library (TestEngine) and a dwmapi.dll
that logs the title-bar attribute. Each case starts the program through host-launcher.exe, which
sets the user's DPI and app theme first; the engine double writes what the host asked of it to a
log and, after the first frame, plays a script (observe the window, change the theme, close...).

Runs inside the session of wine_session.py (one X display, one warm prefix); the environment names
it (see CMakeLists.txt).
"""
import os
import subprocess
import tempfile
import unittest
from dataclasses import dataclass
from pathlib import Path

RUN_DIR = Path(os.environ.get("KAVIRA_WINE_RUN", "."))
SESSION_DIR = Path(os.environ.get("KAVIRA_WINE_SESSION", "."))
TITLE_HEX = "Kavira".encode().hex()
PLUGINS = [
    ("AudioPlaybackPlugin", "kavira/audio_playback"),
    ("ConnectivityPlugin", "kavira/connectivity"),
    ("WindowSizePlugin", "kavira/window_size"),
    ("AudioRecordingPlugin", "kavira/audio_recording"),
    ("UrlOpenerPlugin", "kavira/url_opener"),
]


@dataclass
class Run:
    status: int
    log: list
    output: str  # standard output and error

    def lines(self, prefix: str) -> list:
        return [line[len(prefix):].strip() for line in self.log if line.startswith(prefix)]

    def fields(self, prefix: str) -> list:
        """The key=value fields of each line starting with prefix."""
        return [dict(word.split("=", 1) for word in rest.split() if "=" in word) for rest in self.lines(prefix)]

    def describe(self) -> str:
        return f"exit status {self.status}\noutput:\n{self.output}\nlog:\n" + "\n".join(self.log)


def run_host(arguments=(), script=None, fail=None, log_pixels=96, light_theme="1", console="none") -> Run:
    return run_wine(["host-launcher.exe", "--log-pixels", str(log_pixels), "--light-theme", light_theme,
                     "--console", console, "--", "kavira.exe", *arguments], script=script, fail=fail)


def run_wine(program_and_arguments, script=None, fail=None) -> Run:
    """Runs a program of the run folder under wine with the doubles' log."""
    with tempfile.TemporaryDirectory(prefix="kavira-wine-") as folder:
        log = Path(folder) / "engine.log"
        env = dict(os.environ)
        env.update(
            DISPLAY=(SESSION_DIR / "display").read_text().strip(),
            HOME=str(SESSION_DIR / "home"),
            WINEDEBUG="-all",
            # The logging dwmapi.dll beside kavira.exe instead of wine's own.
            WINEDLLOVERRIDES="dwmapi=n,b;mscoree,mshtml=;winemenubuilder.exe=d",
            KAVIRA_TEST_LOG="Z:" + str(log).replace("/", "\\"),
        )
        for name, value in (("KAVIRA_TEST_ENGINE_SCRIPT", script), ("KAVIRA_TEST_ENGINE_FAIL", fail)):
            env.pop(name, None)
            if value is not None:
                env[name] = value
        command = [os.environ.get("KAVIRA_WINE", "wine"), *program_and_arguments]
        # Output to files, never pipes: wine's background processes may keep a pipe open.
        with open(Path(folder) / "output", "wb") as output:
            try:
                status = subprocess.run(command, cwd=RUN_DIR, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                        stderr=subprocess.STDOUT, timeout=90).returncode
            except subprocess.TimeoutExpired:
                status = -1
        text = (Path(folder) / "output").read_text(errors="replace")
        lines = log.read_text(errors="replace").splitlines() if log.exists() else []
        return Run(status, lines, text)


class WineHostTest(unittest.TestCase):
    def assertRan(self, run: Run, status: int = 0):
        self.assertEqual(run.status, status, run.describe())

    def test_placement(self):
        # (LogPixels, window rectangle): origin (10, 10) and size 1200 x 800 scaled by DPI / 96.
        cases = [
            (96, "10,10,1210,810"),
            (144, "15,15,1815,1215"),
        ]
        for dpi, rect in cases:
            with self.subTest(dpi=dpi):
                run = run_host(log_pixels=dpi)
                self.assertRan(run)
                self.assertEqual(run.lines("monitor-dpi"), [str(dpi)], run.describe())
                # Hidden until the engine drew its first frame, then shown.
                self.assertEqual(run.fields("force-redraw"), [{"host-visible": "0"}], run.describe())
                window = run.fields("window")
                self.assertEqual(len(window), 1, run.describe())
                self.assertEqual(window[0]["title"], TITLE_HEX)
                self.assertEqual(window[0]["rect"], rect)
                self.assertEqual(window[0]["visible"], "1")
                self.assertEqual(window[0]["view-fills-client"], "1")
                self.assertEqual(window[0]["view-focused"], "1")

    def test_console(self):
        # (how it is started, console attached, standard output and error on it, engine re-synced)
        cases = [
            ("none", "0", "0", []),  # a double click: no console window
            ("own", "1", "1", []),  # from a command prompt: that console
            ("debugger", "1", "1", [""]),  # no console but a debugger: a new one, streams reopened on it
        ]
        for console, attached, streams, resynced in cases:
            with self.subTest(console=console):
                run = run_host(console=console)
                self.assertRan(run)
                self.assertEqual(run.fields("console"),
                                 [{"attached": attached, "stdout": streams, "stderr": streams}], run.describe())
                self.assertEqual(run.lines("resync-output-streams"), resynced, run.describe())

    def test_theme(self):
        # (AppsUseLightTheme at start, its value before a colourisation change, dark-mode values set)
        cases = [
            ("0", "1", ["1", "0"]),
            ("1", "0", ["0", "1"]),
            ("none", "0", ["1"]),
            ("0", "none", ["1"]),
            ("7", "0", ["0", "1"]),
        ]
        for start, changed, expected in cases:
            with self.subTest(start=start, changed=changed):
                run = run_host(light_theme=start, script=f"observe,theme:{changed},close")
                self.assertRan(run)
                attributes = run.lines("dwm-attribute")
                self.assertEqual([a.split()[1] for a in attributes], expected, run.describe())
                for attribute in attributes:
                    self.assertEqual(attribute.split()[0], "20", run.describe())
                    self.assertEqual(attribute.split()[2], "title=" + TITLE_HEX, run.describe())

    def test_arguments(self):
        # (argument as given to the launcher, \uXXXX being one UTF-16 unit; UTF-8 the engine gets)
        cases = [
            ("plain", b"plain"),
            ("two words", b"two words"),
            ("", b""),
            ("\\u00fcber", "über".encode()),
            ("\\u9375\\u4e2d", "鍵中".encode()),
            ("\\ud83d\\udd11", "\U0001F511".encode()),
            ("\\ud800", b""),
            ("a\\udc00b", b""),
            ('say "hi"', b'say "hi"'),
            ("C:\\dir\\", b"C:\\dir\\"),
            ("--last", b"--last"),
        ]
        run = run_host(arguments=[given for given, _ in cases])
        self.assertRan(run)
        # The rest of the project: the files in the data folder, the default entry.
        for line in ("assets data\\resource", "icu data\\icudtl.dat", "app data\\app.so", "entrypoint default"):
            self.assertIn(line, run.log)
        self.assertEqual(run.lines("argc"), [str(len(cases))], run.describe())
        received = run.lines("arg ")
        for (given, expected), got in zip(cases, received):
            with self.subTest(argument=given):
                self.assertEqual(got, expected.hex())

    def test_exit_status(self):
        # (engine double refuses, exit status, standard error says)
        cases = [
            (None, 0, None),
            ("engine", 1, "Failed to create view controller."),
            ("view", 1, "Failed to create view controller."),
        ]
        for fail, status, message in cases:
            with self.subTest(fail=fail):
                run = run_host(fail=fail)
                self.assertRan(run, status)
                if message:
                    self.assertIn(message, run.output)
                    # Nothing ran: no plugin, no frame, no window shown.
                    self.assertEqual(run.lines("registrar"), [], run.describe())
                    self.assertEqual(run.lines("window"), [], run.describe())
                if fail != "engine":
                    # The engine is destroyed exactly once, last.
                    self.assertEqual(run.lines("engine-destroy"), [""], run.describe())
                    self.assertEqual(run.log[-1], "engine-destroy", run.describe())

    def test_plugins(self):
        run = run_host()
        self.assertRan(run)
        registrations = [line for line in run.log if line.startswith(("registrar ", "channel "))]
        expected = []
        for plugin, channel in PLUGINS:
            expected += [f"registrar {plugin}", f"channel {channel}"]
        self.assertEqual(registrations, expected, run.describe())
        # With the view created and before the window waits for its first frame.
        first = run.log.index(registrations[0])
        self.assertLess(run.log.index(next(l for l in run.log if l.startswith("view-controller "))), first)
        self.assertGreater(run.log.index("next-frame-callback"), run.log.index(registrations[-1]))

    def test_engine_wrapper(self):
        # A registrar asked for before a view controller runs the engine: none, and a message; the
        # engine, still the wrapper's, is destroyed with it.
        run = run_wine(["host-wrapper-check.exe"])
        self.assertRan(run)
        self.assertIn("created 1 registrar none", run.output)
        self.assertIn("Cannot get plugin registrar on an engine that isn't running; call Run first.", run.output)
        self.assertEqual([l for l in run.log if l.startswith("registrar")], [], run.describe())
        self.assertEqual(run.log[-1], "engine-destroy", run.describe())

    def test_window_messages(self):
        # (script step, what must follow it in the log)
        cases = [
            ("font", "reload-fonts"),
            ("offer", "offered-result 75"),
            ("dpi:192:30:40:2430:1640", None),
        ]
        run = run_host(script=",".join(step for step, _ in cases) + ",observe,close")
        self.assertRan(run)
        for step, follows in cases:
            with self.subTest(step=step):
                at = run.log.index("step " + step)
                if follows:
                    self.assertEqual(run.log[at + 1], follows, run.describe())
        # The window took the rectangle suggested with the DPI change; the view still fills it.
        window = run.fields("window")[-1]
        self.assertEqual(window["rect"], "30,40,2430,1640", run.describe())
        self.assertEqual(window["view-fills-client"], "1", run.describe())
        self.assertEqual(run.lines("reload-fonts"), [""], run.describe())


if __name__ == "__main__":
    unittest.main()
