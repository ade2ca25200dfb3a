"""`pip install bindings/python` without a package index: into a fresh venv that
sees the system's setuptools and wheel, without build isolation. The installed
package then works from outside the sources, also with the library carried beside
its modules, which then comes first.

ORVANE_PACKAGE_SOURCE names the package's folder; it is copied first, since pip
builds in the folder it is given."""
import os
import shutil
import subprocess
import sys

from conftest import PATIENCE_SECONDS, SIMULATED_HANDS, channel_state, environ_without, required

POLL_SIMULATED = f"""
import importlib.metadata, orvane, time
with orvane.Tracker() as t:
    deadline = time.monotonic() + {PATIENCE_SECONDS}
    frame = t.poll()
    while not frame.hands and time.monotonic() < deadline:
        frame = t.poll()
    print(orvane.__file__)
    print(t.library)
    print(frame.declared, [h.id for h in frame.hands])
    print("joined" if t.joined else "not joined")
    print(importlib.metadata.version("orvane") == orvane.__version__)
"""


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=10 * PATIENCE_SECONDS, **kwargs)


def test_pip_installs_a_working_package_offline(tmp_path, library, simulator):
    source = tmp_path / "source"
    shutil.copytree(required("ORVANE_PACKAGE_SOURCE"), source)
    venv = tmp_path / "venv"
    made = run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)])
    assert made.returncode == 0, made.stderr
    python = venv / "bin" / "python"
    env = environ_without("PYTHONPATH", "LD_LIBRARY_PATH", "ORVANE_LIBRARY")
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    installed = run([str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation", str(source)], env=env)
    assert installed.returncode == 0, installed.stdout + installed.stderr

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    used = run([str(python), "-c", POLL_SIMULATED], env=dict(env, ORVANE_LIBRARY=library), cwd=elsewhere)
    assert used.returncode == 0, used.stderr
    module, loaded, hands, joined, versions_agree = used.stdout.splitlines()
    assert versions_agree == "True", "pyproject.toml and __version__ give one version"
    assert module.startswith(str(venv)), "imported from the venv, not the sources"
    assert loaded == library
    assert (hands, joined) == (f"{SIMULATED_HANDS} {list(range(1, SIMULATED_HANDS + 1))}", "joined"), \
        f"the channel now: {channel_state()}"

    # Dropped beside the installed package, the library is found with nothing set.
    beside = os.path.join(os.path.dirname(module), "libOrvane.so")
    shutil.copy(library, beside)
    used = run([str(python), "-c", POLL_SIMULATED], env=env, cwd=elsewhere)
    assert used.returncode == 0, used.stderr
    assert used.stdout.splitlines()[1:4] == [beside, hands, joined], f"the channel now: {channel_state()}"
    # The library carried in the package comes before $ORVANE_LIBRARY.
    used = run([str(python), "-c", POLL_SIMULATED], cwd=elsewhere,
               env=dict(env, ORVANE_LIBRARY=required("ORVANE_START_FAILS_LIBRARY")))
    assert used.returncode == 0, used.stderr
    assert used.stdout.splitlines()[1] == beside
