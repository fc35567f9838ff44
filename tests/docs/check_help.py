#!/usr/bin/env python3
"""Holds a program's --help texts and manual page to what the program does.

  fits PROGRAM [COMMAND...]
      PROGRAM --help fits one 80 x 24 screen with the shell's prompt below it,
      and each PROGRAM COMMAND --help is no wider.

  options GIFKIT SOURCE_DIR
      Every option each command accepts is listed in its --help, and every
      option listed is accepted. What a command accepts is asked of gifkit
      itself: `gifkit COMMAND NAME` is refused with "unknown option NAME"
      only when COMMAND does not take NAME. The names asked about are every
      option any --help lists and every option-like string literal in
      tools/gifkit's sources, so that an option added to the code and not to
      the manual (or the other way round) fails here.

  environment PAGE SOURCE...
      Every environment variable the sources (files, or folders of .cpp
      files) read is in the page's ENVIRONMENT section.
"""
import pathlib
import re
import subprocess
import sys
import tempfile

SCREEN_COLUMNS = 80
# The shell's prompt needs the last of the 24 lines.
SCREEN_LINES = 23
# An option no command takes: the probe must see it refused.
DECOY = "--no-such-option"


def run(arguments, cwd=None):
    return subprocess.run(arguments, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)


def fits(program, commands):
    failures = []
    texts = [([program, "--help"], SCREEN_LINES)] + [([program, c, "--help"], None) for c in commands]
    for arguments, most_lines in texts:
        result = run(arguments)
        if result.returncode != 0:
            failures.append(f"{' '.join(arguments)}: exit status {result.returncode}")
        lines = result.stdout.splitlines()
        if most_lines is not None and len(lines) > most_lines:
            failures.append(f"{' '.join(arguments)}: {len(lines)} lines, more than {most_lines}")
        for line in lines:
            if len(line) > SCREEN_COLUMNS:
                failures.append(f"{' '.join(arguments)}: a line of {len(line)} columns: {line}")
    return failures


def listed_commands(gifkit):
    """The commands gifkit --help lists, under "Commands:"."""
    return re.findall(r"^  ([a-z]+)  ", run([gifkit, "--help"]).stdout, re.M)


def listed_options(text):
    """The options of a --help's lists: terms at the first indent that start with -."""
    options = set()
    for line in text.splitlines():
        match = re.match(r"^  (-[^ ,]*(?:, -[^ ,]*)*)", line)
        if match:
            options.update(name for name in match.group(1).split(", ") if name != "--")
    return options


def accepts(gifkit, command, option, folder):
    result = run([gifkit, command, option], cwd=folder)
    return not result.stderr.startswith(f"gifkit: unknown option {option}\n")


def options(gifkit, source_dir):
    commands = listed_commands(gifkit)
    if not commands:
        return ["gifkit --help lists no commands"]
    documented = {c: listed_options(run([gifkit, c, "--help"]).stdout) for c in commands}
    literals = set()
    for source in pathlib.Path(source_dir, "tools", "gifkit").glob("*.cpp"):
        literals.update(re.findall(r'"(--?[a-z][a-z-]*)=?"', source.read_text()))
    names = set().union(literals, *documented.values()) | {DECOY}
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for command in commands:
            for name in sorted(names):
                taken = accepts(gifkit, command, name, folder)
                if name == DECOY and taken:
                    failures.append(f"gifkit {command} {name} is not refused: the probe sees nothing")
                elif taken and name not in documented[command]:
                    failures.append(f"gifkit {command} takes {name}, which its --help does not list")
                elif not taken and name in documented[command]:
                    failures.append(f"gifkit {command} --help lists {name}, which it refuses")
    print(f"{len(commands)} commands, {len(names)} option names asked about each")
    return failures


def environment(page, sources):
    text = pathlib.Path(page).read_text()
    match = re.search(r"^\.SH ENVIRONMENT$(.*?)(?=^\.SH )", text, re.M | re.S)
    if not match:
        return [f"{page}: no ENVIRONMENT section"]
    names = set()
    files = []
    for source in map(pathlib.Path, sources):
        files.extend(sorted(source.glob("*.cpp")) if source.is_dir() else [source])
    for source in files:
        text = source.read_text()
        # Read directly, or named with the project's prefix and passed on.
        names.update(re.findall(r'\b(?:getenv|Env)\("([A-Z_][A-Z0-9_]*)"\)', text))
        names.update(re.findall(r'"(GIFKIT_[A-Z0-9_]+)"', text))
    if not names:
        return ["the sources read no environment variable: is the pattern out of date?"]
    print("read:", ", ".join(sorted(names)))
    return [f"{page}: ENVIRONMENT does not name {name}" for name in sorted(names) if name not in match.group(1)]


def main():
    mode, arguments = sys.argv[1], sys.argv[2:]
    if mode in ("fits", "options"):
        arguments[0] = str(pathlib.Path(arguments[0]).resolve())
    if mode == "fits":
        failures = fits(arguments[0], arguments[1:] or listed_commands(arguments[0]))
    elif mode == "options":
        failures = options(arguments[0], arguments[1])
    elif mode == "environment":
        failures = environment(arguments[0], arguments[1:])
    else:
        sys.exit(f"unknown mode {mode}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
