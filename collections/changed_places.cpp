/*
 * Collects changed paths as a set of places. Each path is noted once and skipped when a folder
 * above it is already noted; past kMostPlaces, or on request, the set gives way to a single
 * anything flag. AnyMeets matches places against folders by prefix at a slash boundary.
 */
#include "collections/changed_places.h"

#include <algorithm>

namespace {

bool IsAtOrBelow(const std::string& path, const std::string& folder)
{
    // Example: folder "/a/b" holds "/a/b" and "/a/b/c" but not "/a/bc"; a folder ending in '/'
    // holds any path that starts with it.
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/');
}

} // namespace

void ChangedPlaces::Note(const std::string& path)
{
    if (anything_ || path.empty())
        return;
    // For "/a/b/c" it checks "/a/b" and then "/a"; the slash at index 0 is not checked.
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        if (places_.count(path.substr(0, slash)) != 0)
            return;
    places_.insert(path);
    if (places_.size() > kMostPlaces)
        NoteAnything();
}

void ChangedPlaces::NoteAnything()
{
    anything_ = true;
    places_.clear();
}

bool ChangedPlaces::AnyMeets(const std::vector<std::string>& folders) const
{
    if (anything_)
        return true;
    return std::any_of(places_.begin(), places_.end(), [&](const std::string& place) {
        return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return !folder.empty() && (IsAtOrBelow(place, folder) || IsAtOrBelow(folder, place));
        });
    });
}

std::vector<std::string> ChangedPlaces::Take()
{
    std::vector<std::string> taken(places_.begin(), places_.end());
    places_.clear();
    anything_ = false;
    return taken;
}
