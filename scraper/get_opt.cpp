/*
 * Scans command-line options like POSIX getopt, but over a private copy of the arguments. Each
 * Next call moves nextIndex and nextLetter_ through one option letter. In PermuteOperands mode,
 * the operands met along the way are kept as one block between firstSkipped_ and lastSkipped_, and
 * Exchange rotates that block behind the options, so after -1 nextIndex points at the first
 * operand.
 */
#include "scraper/get_opt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trawlix {

GetOpt::GetOpt(int count, const char* const* arguments, const char* letters, std::ostream& errors)
    : argumentCount_(std::max(count, 0)), optionLetters_(letters ? letters : ""), errors_(errors)
{
    // Every copy is in place before any pointer is taken, and copies_ never changes afterwards, so
    // pointers into short strings stored inside each string object stay valid.
    copies_.reserve(argumentCount_);
    for (int i = 0; i < argumentCount_; ++i)
        copies_.emplace_back(arguments[i] ? arguments[i] : "");
    for (const std::string& copy : copies_)
        arguments_.push_back(copy.c_str());

    if (!optionLetters_.empty() && optionLetters_[0] == '-')
        scanMode = ReturnOperands;
    else if (std::getenv("_POSIX_OPTION_ORDER") != nullptr)
        scanMode = StopAtFirstOperand;
    else
        scanMode = PermuteOperands;
}

bool GetOpt::IsOperand(int index) const
{
    const char* text = arguments_[index];
    return text[0] != '-' || text[1] == '\0';
}

void GetOpt::Exchange()
{
    // The skipped operands and the options scanned after them change places, each block keeping
    // its inner order.
    std::rotate(arguments_.begin() + firstSkipped_, arguments_.begin() + lastSkipped_, arguments_.begin() + nextIndex);
    // Example: prog a b -x -y, with the skipped block at 1..3 and nextIndex at 5, becomes prog -x
    // -y a b, and the block moves to 3..5.
    firstSkipped_ += nextIndex - lastSkipped_;
    lastSkipped_ = nextIndex;
}

int GetOpt::Next()
{
    optionArgument = nullptr;

    if (nextLetter_ == nullptr || *nextLetter_ == '\0') {
        if (scanMode == PermuteOperands) {
            if (firstSkipped_ != lastSkipped_ && lastSkipped_ != nextIndex)
                Exchange();
            else if (lastSkipped_ != nextIndex)
                firstSkipped_ = nextIndex;
            while (nextIndex < argumentCount_ && IsOperand(nextIndex))
                ++nextIndex;
            lastSkipped_ = nextIndex;
        }

        // A "--" is consumed and moved ahead of the skipped operands, and every argument after it
        // then counts as an operand.
        if (nextIndex < argumentCount_ && std::strcmp(arguments_[nextIndex], "--") == 0) {
            ++nextIndex;
            if (firstSkipped_ != lastSkipped_ && lastSkipped_ != nextIndex)
                Exchange();
            else if (firstSkipped_ == lastSkipped_)
                firstSkipped_ = nextIndex;
            lastSkipped_ = argumentCount_;
            nextIndex = argumentCount_;
        }

        if (nextIndex >= argumentCount_) {
            // The skipped operands now follow the options.
            if (firstSkipped_ != lastSkipped_)
                nextIndex = firstSkipped_;
            return -1;
        }

        // Only the other two modes reach this point, since permutation already skipped every
        // operand above; StopAtFirstOperand leaves nextIndex on the operand.
        if (IsOperand(nextIndex)) {
            if (scanMode == StopAtFirstOperand)
                return -1;
            optionArgument = arguments_[nextIndex++];
            return 0;
        }

        nextLetter_ = arguments_[nextIndex] + 1;
    }

    const char letter = *nextLetter_++;
    const std::size_t found = optionLetters_.find(letter);
    // When this letter ends the cluster, the scan moves on to the next argument.
    if (*nextLetter_ == '\0')
        ++nextIndex;

    const char* programPath = argumentCount_ > 0 ? arguments_[0] : "";
    // A ':' only marks arguments in the letter list, so it is never accepted as an option.
    if (found == std::string::npos || letter == ':') {
        if (reportErrors) {
            // Bytes from 128 up are negative on a signed char: they take the octal form too.
            const auto code = static_cast<unsigned char>(letter);
            char message[64];
            if (code < 040 || code >= 0177)
                std::snprintf(message, sizeof message, ": unrecognized option, character code 0%o",
                              static_cast<unsigned>(code));
            else
                std::snprintf(message, sizeof message, ": unrecognized option `-%c'", letter);
            errors_ << programPath << message << '\n';
            errors_.flush();
        }
        return '?';
    }

    if (found + 1 < optionLetters_.size() && optionLetters_[found + 1] == ':') {
        const bool optional = found + 2 < optionLetters_.size() && optionLetters_[found + 2] == ':';
        // Text after the letter in the same argument is its argument, as in "-ofile". Otherwise a
        // required argument is the whole next argument, even one starting with '-', while an
        // optional one is left null.
        if (*nextLetter_ != '\0') {
            optionArgument = nextLetter_;
            ++nextIndex;
        } else if (!optional) {
            if (nextIndex >= argumentCount_) {
                if (reportErrors) {
                    errors_ << programPath << ": no argument for `-" << letter << "' option\n";
                    errors_.flush();
                }
                nextLetter_ = nullptr;
                return '?';
            }
            optionArgument = arguments_[nextIndex++];
        }
        nextLetter_ = nullptr;
    }
    return letter;
}

std::string GetOpt::ArgumentSkippingBlanks() const
{
    if (optionArgument == nullptr)
        return {};
    const char* text = optionArgument;
    // Only spaces are skipped, not tabs.
    while (*text == ' ')
        ++text;
    return text;
}

} // namespace trawlix
