// Whether the program has begun to end: from the moment a session-end signal arrives, or from the
// start of the shut-down that gives the display back. A box runs a message loop of its own, in
// which the shut-down may run; from then on nothing takes the display again: no lock is engaged,
// nothing is muted, no box or window is shown and no library is loaded.
#pragma once

class ProgramEnding
{
public:
    // The run's state, in force while it lives (the program makes one; so do tests of an ending).
    // Message boxes are withheld once it has begun.
    ProgramEnding();
    ~ProgramEnding();
    ProgramEnding(const ProgramEnding&) = delete;
    ProgramEnding& operator=(const ProgramEnding&) = delete;

    // Marks the ending as begun; nothing when no run's state is in force.
    static void Begin();
    static bool HasBegun();

private:
    ProgramEnding* previous_;
    bool begun_ = false;
};
