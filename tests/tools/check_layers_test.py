"""Cases of tools/check-layers.py on small trees of its own."""

import importlib.util
import pathlib
import tempfile
import unittest

_spec = importlib.util.spec_from_file_location(
    "check_layers", pathlib.Path(__file__).resolve().parents[2] / "tools" / "check-layers.py")
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)


class CheckLayersTest(unittest.TestCase):
    def faults(self, files):
        with tempfile.TemporaryDirectory() as repo:
            for name, text in files.items():
                path = pathlib.Path(repo, "src", name)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            return check_layers.faults(repo)

    def test_includes_by_direction(self):
        cases = [
            # (file, its text, faults expected)
            ("shell/window_set.cpp", '#include "core/log.h"\n#include "platform/host.h"\n', 0),
            ("shell/window_set.cpp", '#include "shell/app.h"\n', 0),
            ("app/startup.cpp", '#include "diagnostics/settle.h"\n#include "tray/tray.h"\n', 0),
            ("shell/window_set.cpp", '#include "diagnostics/settle.h"\n', 1),
            ("core/log.cpp", '#include <vector>\n#include "platform/known_folders.h"\n', 1),
            ("platform/qt/qt_host.h", '#include "shell/window_state.h"\n#include "app/startup.h"\n', 2),
            ("core/log.h", '#  include <shell/app.h>\n', 1),
            # Bare names (generated files, moc output) are not placed.
            ("core/unicode_escape.cpp", '#include "unicode_escape_table.inc"\n#include "x.moc"\n', 0),
            ("core/json_io.h", '#include <nlohmann/json.hpp>\n', 0),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name, text=text):
                self.assertEqual(len(self.faults({name: text})), expected)

    def test_fault_names_file_line_and_layers(self):
        found = self.faults({"context/grant.cpp": '#include "context/grant.h"\n\n#include "shell/url.h"\n'})
        self.assertEqual(found, ["src/context/grant.cpp:3: context includes shell/url.h, but shell stands above context"])

    def test_folder_on_no_layer(self):
        found = self.faults({"extras/thing.cpp": '#include "core/log.h"\n'})
        self.assertEqual(len(found), 1)
        self.assertIn("src/extras/", found[0])


if __name__ == "__main__":
    unittest.main()
