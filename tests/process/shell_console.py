"""The page's console as the shell writes it (TESSORIC_WEBVIEW_CONSOLE on):
every line of the shell's output, read as it comes, and the lines that tell
of a fault in the page."""

import re
import threading

# What the engine writes for a console error, a thrown error or an unhandled
# rejection (errors too) and a refusal by the content policy.
CONSOLE_FAULT = re.compile(r"CONSOLE (\S+ )?ERROR|Refused to")


class ShellConsole:
    def __init__(self, process):
        self.process = process
        self.lines = []
        for stream in (process.stdout, process.stderr):
            threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.rstrip("\n"))

    def faults(self):
        return [line for line in self.lines if CONSOLE_FAULT.search(line)]

    def check(self, where):
        """Fails when the shell has ended or its page has told of a fault."""
        assert self.process.poll() is None, f"the shell ended ({self.process.returncode}) at {where}:\n" + self.output()
        faults = self.faults()
        assert not faults, f"the page's console at {where}:\n" + "\n".join(faults)

    def output(self):
        return "\n".join(self.lines[-80:])
