"""scripts/test.sh on a tree of stubs: every step runs, whichever fails."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "test.sh"

# Each stub records its words, then fails when they are named in FAIL.
STUB = """#!/bin/sh
echo "$0 $*" | sed "s|^.*/||" >> "$LOG"
case " $FAIL " in *" $(basename "$0") $1 "*) exit 3;; esac
exit 0
"""


class TestScriptTest(unittest.TestCase):
    def run_with(self, fail):
        with tempfile.TemporaryDirectory() as top:
            tree = pathlib.Path(top)
            bin_dir = tree / "bin"
            (tree / "scripts").mkdir()
            bin_dir.mkdir()
            shutil.copy(SCRIPT, tree / "scripts" / "test.sh")
            (tree / "package.json").write_text("{}")
            for path in [tree / "scripts" / "setup.sh", tree / "scripts" / "test-sanitizers.sh",
                         tree / "scripts" / "test-windows.sh", bin_dir / "cmake", bin_dir / "ctest", bin_dir / "npm"]:
                path.write_text(STUB)
                path.chmod(0o755)
            log = tree / "ran.log"
            env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", LOG=str(log), FAIL=fail)
            done = subprocess.run(["sh", str(tree / "scripts" / "test.sh")], env=env,
                                  capture_output=True, text=True, timeout=60)
            return done, [line.strip() for line in log.read_text().splitlines()]

    def test_every_step_runs_and_the_failed_ones_are_named(self):
        every = ["setup.sh", "cmake --preset test", "cmake --build --preset test", "ctest --preset test",
                 "test-sanitizers.sh", "test-windows.sh", "npm run lint", "npm run test:unit", "npm run test:pages"]
        cases = [
            # (stubs that fail, steps named as failed)
            ("", []),
            ("ctest --preset", ["native and e2e tests (ctest)"]),
            ("test-sanitizers.sh ", ["sanitizer build: native and e2e tests (ASan, UBSan)"]),
            ("test-windows.sh ", ["Windows tests (Wine)"]),
            ("npm run", ["lint", "node unit tests", "page tests (Playwright)"]),
        ]
        for fail, named in cases:
            with self.subTest(fail=fail):
                done, ran = self.run_with(fail)
                self.assertEqual([r for r in ran if any(r.startswith(e) for e in every)], ran)
                self.assertEqual(len(ran), len(every), ran)
                self.assertEqual(done.returncode != 0, bool(named))
                for step in named:
                    self.assertIn("  " + step, done.stderr)
                self.assertIn(f"steps: {6 - len(named)} passed, {len(named)} failed", done.stdout)

    def test_a_failed_build_skips_its_tests_and_the_rest_still_run(self):
        done, ran = self.run_with("cmake --build")
        self.assertNotEqual(done.returncode, 0)
        self.assertFalse(any(r.startswith("ctest") for r in ran), ran)
        self.assertIn("npm run test:pages", ran)
        self.assertIn("test-sanitizers.sh", ran)
        self.assertIn("test-windows.sh", ran)

    def test_a_failed_set_up_stops_the_run(self):
        done, ran = self.run_with("setup.sh ")
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(ran, ["setup.sh"])


if __name__ == "__main__":
    unittest.main()
