#pragma once
// The results of a run, one text per match in the order found. They are kept end to end, each
// followed by its line break, so that printing them is one write and collecting them costs no
// allocation per match.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

class ResultList
{
public:
    void Append(std::string_view text)
    {
        joined_ += text;
        joined_ += '\n';
        ends_.push_back(joined_.size() - 1);
    }

    // Room for about `bytes` of results. Large blocks are mapped but not touched until used, so a
    // generous guess costs nothing and spares the copies of growing step by step.
    void Reserve(std::size_t bytes)
    {
        joined_.reserve(bytes);
        ends_.reserve(bytes / 16);
    }

    std::size_t Size() const { return ends_.size(); }
    bool Empty() const { return ends_.empty(); }

    std::string_view operator[](std::size_t index) const
    {
        const std::size_t start = index == 0 ? 0 : ends_[index - 1] + 1;
        return std::string_view(joined_).substr(start, ends_[index] - start);
    }

    // Every result followed by a line break.
    std::string_view Lines() const { return joined_; }

private:
    std::string joined_;
    std::vector<std::size_t> ends_; // where each result's line break stands
};

} // namespace trawlix
