/*
 * Writes a result or log text to a named file, reporting any failure on standard error.
 */
#include "scraper/output_file.h"

#include <fstream>

namespace trawlix {

void WriteOutputFile(const std::string& path, std::string_view text, std::string_view progress,
                     std::string_view failure, const ScrapeOptions& options)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file) {
        WriteLine(options.err, std::string(failure) + path);
        return;
    }
    if (options.verbose)
        WriteLine(options.out, std::string(progress) + path);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    // Checked after close, which flushes the stream, so a failed final flush is reported as well
    // as a failed write.
    if (!file)
        WriteLine(options.err, std::string(failure) + path);
}

} // namespace trawlix
