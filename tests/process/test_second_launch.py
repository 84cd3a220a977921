"""Launching the shell again for the same private state, as a user does from
the launcher while it runs (hidden in the tray, say): the running shell is
brought forward and the new process ends at once with 0. It opens no window,
launches no service and says nothing."""

import signal

from fixtures.screen import main_window_id, unmap_window
from standin_fixture import wait_until
from test_quit import finish, wait_for_connected_page


def test_a_second_launch_on_the_same_state_ends_quietly(shell, shell_prefix):
    first = shell()
    wait_for_connected_page(shell_prefix.logs, first)
    unmap_window(main_window_id())
    wait_until(lambda: main_window_id() is None, timeout=10, what="the window off the screen")

    second = shell()
    code, output = finish(second, timeout=30)
    assert code == 0, output
    assert "Tessoric Desktop" not in output
    assert len(shell_prefix.logs.launches()) == 1
    assert first.poll() is None
    # The running shell came forward.
    wait_until(main_window_id, timeout=10, what="the first shell's window back on the screen")

    first.send_signal(signal.SIGTERM)
    code, output = finish(first)
    assert code == 0, output
