// Starts the updater tool the way the shell's "open" does: directly (no shell), in a session of
// its own, and forgotten; the shared reaper of detached programs collects it when it ends.
#pragma once

#include "updatecheck/update_seams.h"

#include <sys/types.h>

namespace vl::update {

class SpawnToolStarter final : public ToolStarter
{
public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder) override;

    // The process id of the last tool started, 0 before the first.
    pid_t LastStarted() const { return lastStarted_; }

private:
    pid_t lastStarted_ = 0;
};

} // namespace vl::update
