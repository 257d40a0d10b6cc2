#pragma once
// The option scanner of trawlix: POSIX getopt with operand permutation, working on its own copy of
// the arguments so that the process's argument array is never reordered.

#include <iostream>
#include <string>
#include <vector>

namespace trawlix {

class GetOpt
{
public:
    enum ScanMode { StopAtFirstOperand = 0, PermuteOperands = 1, ReturnOperands = 2 };

    // Letters: a letter followed by ":" takes an argument, by "::" an optional one. A leading "-"
    // selects ReturnOperands; otherwise the variable "_POSIX_OPTION_ORDER" selects
    // StopAtFirstOperand, and its absence PermuteOperands. Errors are printed on `errors`.
    GetOpt(int count, const char* const* arguments, const char* letters, std::ostream& errors = std::cerr);

    // An option letter, '?' for an error, 0 for an operand in ReturnOperands mode, -1 at the end.
    int Next();

    // The argument of the option just returned with its leading blanks skipped; empty when none.
    std::string ArgumentSkippingBlanks() const;

    const char* optionArgument = nullptr;
    int nextIndex = 1;
    bool reportErrors = true;
    ScanMode scanMode = PermuteOperands;

    // The copied arguments in their current (possibly permuted) order.
    const std::vector<const char*>& Arguments() const { return arguments_; }

private:
    void Exchange();
    bool IsOperand(int index) const;

    int argumentCount_;
    std::vector<std::string> copies_;    // owns the texts; never reordered
    std::vector<const char*> arguments_; // the order that the scan permutes
    std::string optionLetters_;
    std::ostream& errors_;
    // The block of operands skipped so far, and the place inside a cluster of option letters.
    int firstSkipped_ = 1;
    int lastSkipped_ = 1;
    const char* nextLetter_ = nullptr;
};

} // namespace trawlix
