#pragma once
// Runs the built trawlix program and collects what it prints and its exit code.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trawlix_test {

struct ProcessResult
{
    int exitCode = -1; // 0..255, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `environment` adds or replaces variables (an empty optional removes one). Proxy variables are
// always removed so that loopback requests go straight to the test server. A run that has not
// ended after `timeLimit` is killed (exit code -1).
ProcessResult RunTrawlix(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment = {},
                         std::chrono::seconds timeLimit = std::chrono::seconds(60));

// A file in a fresh folder that is removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& content) const;
    static std::string Read(const std::string& path);

private:
    std::string path_;
};

} // namespace trawlix_test
