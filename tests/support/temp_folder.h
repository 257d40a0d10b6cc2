// Test helpers for the file system and the environment: a temporary folder removed with its
// contents afterwards, and environment variables set (or unset) for a scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vl::test {

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vl_test_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr)
            path_ = name.data();
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (path_.empty())
            return;
        // A test may have taken the folder's own permissions away.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a final "/".
    const std::string& Path() const { return path_; }
    // The folder followed by "/" and `relative`.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes `content` to the relative path, creating the folders on the way; returns its path.
    std::string Write(const std::string& relative, const std::string& content) const
    {
        const std::string file = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::string MakeFolder(const std::string& relative) const
    {
        const std::string folder = *this / relative;
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::string path_;
};

// Sets (or, with std::nullopt, unsets) an environment variable and restores it afterwards.
class ScopedEnv
{
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            previous_ = old;
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ~ScopedEnv()
    {
        if (previous_)
            setenv(name_.c_str(), previous_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace vl::test
