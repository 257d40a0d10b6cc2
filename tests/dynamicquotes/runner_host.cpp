// A program for the runner's tests that starts one child through the runner and then waits to be
// killed: argv[1] is the command line; with "from-a-thread" as argv[2] the start is made on a
// thread that has ended before the child's pid is printed on standard output.
#include "dynamicquotes/process_runner.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    WynAppRunner runner;
    bool started = false;
    auto start = [&] { started = runner.Spawn(argv[1]); };
    if (argc > 2 && std::strcmp(argv[2], "from-a-thread") == 0)
        std::thread(start).join();
    else
        start();
    if (!started) {
        std::fprintf(stderr, "%s\n", runner.TakeErrorText().c_str());
        return 1;
    }
    std::printf("%d\n", int(runner.ChildPid()));
    std::fflush(stdout);
    for (;;)
        pause();
}
