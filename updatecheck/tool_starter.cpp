/*
 * Starts the updater tool detached and remembers the process id of the last successful start.
 */
#include "updatecheck/tool_starter.h"

#include "platform/detached_spawn.h"

namespace vl::update {

bool SpawnToolStarter::Start(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingFolder)
{
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The program path goes first as argv[0]; a pid of 0 means failure and keeps lastStarted_ as
    // it was.
    const pid_t pid = SpawnDetached(words, false, workingFolder);
    if (pid == 0)
        return false;
    lastStarted_ = pid;
    return true;
}

} // namespace vl::update
