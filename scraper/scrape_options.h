#pragma once
// What the command line of trawlix sets, passed by reference to every step of a run.

#include <iostream>
#include <string>
#include <string_view>

namespace trawlix {

struct ScrapeOptions
{
    int bufferIndex = 1;       // -b: group that is the result when there is no format string
    bool verbose = false;      // -v
    bool printBuffers = false; // -p
    bool ignoreCase = false;   // -i
    bool greedy = false;       // -g: default match flags instead of match_any
    bool logReceived = false;  // -l
    bool multiple = false;     // -m
    std::string logFile;       // -l
    std::string outputFile;    // -o
    std::string formatString;  // -f
    std::string userPassword;  // -a: "user:password"

    // Not on the command line: where messages go (tests point them at string streams), and the
    // slowest transfer kept going: one that stays below this many bytes a second for this many
    // seconds is given up, whether the server stalls or trickles.
    std::ostream* out = &std::cout;
    std::ostream* err = &std::cerr;
    long slowTransferBytesPerSecond = 1000;
    long slowTransferSeconds = 60;
};

// Every message is one line, flushed at once so that standard output and error stay in order.
inline void WriteLine(std::ostream* stream, std::string_view text)
{
    *stream << text << '\n';
    stream->flush();
}

} // namespace trawlix
