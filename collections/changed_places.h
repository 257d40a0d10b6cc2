// Where a folder watch saw files change since the changes were last taken: each path once, none
// below another one noted (a folder noted covers everything below it). Changes that were lost, or
// more of them than a whole rescan would cost, leave only "anything may have changed". Qt-free.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

class ChangedPlaces
{
public:
    // Past this many places a whole rescan is cheaper than rescanning each.
    static constexpr std::size_t kMostPlaces = 20000;

    void Note(const std::string& path);
    void NoteAnything();
    bool Anything() const { return anything_; }
    bool Empty() const { return !anything_ && places_.empty(); }
    // Whether a noted place lies in one of the folders or holds one of them (always, once anything
    // may have changed).
    bool AnyMeets(const std::vector<std::string>& folders) const;
    // The places noted, forgotten here.
    std::vector<std::string> Take();

private:
    std::unordered_set<std::string> places_;
    bool anything_ = false;
};
