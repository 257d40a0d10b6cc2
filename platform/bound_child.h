// Starts a program as a child that ends with this program, however this program ends (a kill
// included): the kernel sends the child SIGKILL when its parent goes (PR_SET_PDEATHSIG, asked for
// in the child before it runs the program). The kernel sends it when the thread that started the
// child ends, not only the process, so every child is started by one thread of ours that lives as
// long as the process. A child whose parent was gone before it could ask ends at once.
//
// No shell in between: the program is run directly, a bare name looked up on PATH (without a
// shell for a file that is no program), as posix_spawnp does. The child gets a process group of
// its own, a clean signal state (default actions, nothing blocked), the given standard
// descriptors and no other descriptor of ours.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct BoundChild
{
    std::string program;                  // a path, or a bare name looked up on PATH
    std::vector<std::string> arguments;   // the child's argv, its name first
    std::vector<std::string> environment; // "NAME=value" entries; empty: this program's own
    std::string folder;                   // where it starts; empty: this program's current folder
    int standardInput = -1;               // each -1: this program's own
    int standardOutput = -1;
    int standardError = -1;
};

// The child's pid, or 0 with errno set to why it could not be started (the program not found or
// not runnable, the folder not there, no resources).
pid_t SpawnBoundChild(const BoundChild& child);

// Whoever reaps a bound child calls this first: from then on its group is not signalled here,
// since its id may be given to another process once the child is reaped.
void ForgetBoundChild(pid_t pid);

// Sends SIGKILL to the process group of every bound child not yet reaped, so that the processes a
// child started (a script's own children) end with it. The death signal reaches the child alone;
// this serves the ways out that the main thread does not take (exit() when the X server goes, a
// stuck main thread after a session signal). Lock-free, from any thread.
void KillBoundChildGroups();
