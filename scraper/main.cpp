// trawlix: fetches a web page or reads a file, matches a regular expression and prints the result.

#include "scraper/scrape_run.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // Our own buffering; every message flushes, the results flush once.
    std::ios::sync_with_stdio(false);
    try {
        return trawlix::RunCommandLine(argc, argv, std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "Error: " << error.what() << std::endl;
        return -1;
    }
}
