// The sysop's shell (F5): the sysop's own command interpreter ($SHELL, else /bin/sh) on the
// sysop's terminal, while the door waits. The door's keys and Ctrl-C belong to the shell
// meanwhile: the door ignores SIGINT and SIGQUIT until it is back, and the shell starts with
// the signal dispositions, mask and descriptors of a freshly logged-in shell (only the terminal
// as standard input, output and error), in the terminal's foreground.
#ifndef FIZZORA_SYSOP_SHELL_H_
#define FIZZORA_SYSOP_SHELL_H_

namespace fizzora {

// Runs the shell interactively on the terminal `ttyFd` and waits for it to end. The terminal
// should be in its normal mode: call it inside SysopTerminal::RunWithTerminalRestored.
// Returns the shell's exit status, 128 + the signal number when a signal ended it, 127 when it
// could not be started (after a message on the terminal), or -1 when no process could be made.
int RunSysopShell(int ttyFd);

// The command interpreter RunSysopShell starts: $SHELL when set and not empty, else /bin/sh.
const char* SysopShellPath();

}  // namespace fizzora

#endif  // FIZZORA_SYSOP_SHELL_H_
