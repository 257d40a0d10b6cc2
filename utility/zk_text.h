// Text and token helpers on std::string (UTF-8 bytes). No state; failures are results.
#pragma once

#include <cstddef>
#include <string>

// Tokenisers that honour double quotes: a separator between two double quotes never splits.
// Each takes the next (or last) token off `text`, trims both, and returns false only for an
// empty text. The quotes stay in the token and in the rest.
bool ZK_NextToken(std::string& text, std::string& token, char separator);
bool ZK_LastToken(std::string& text, std::string& token, char separator);
bool ZK_NextTokenStr(std::string& text, std::string& token, const std::string& separator);

// Trims remove exactly space, TAB, CR and LF.
void ZK_Trim(std::string& text);
void ZK_TrimBothEnds(std::string& text);
void ZK_TrimRight(std::string& text);

// Lower-cases the 26 ASCII capitals only.
std::string ZK_ToLower(const std::string& text);

// Replaces every match, resuming after the inserted replacement; with skipEscaped a pattern that
// begins with a backslash is left alone where a backslash stands in front of it. Returns the count.
// The result keeps at most maxLength bytes, or as many as the text had when that is more: the rest
// is cut (never inside a UTF-8 character) and nothing after the cut is replaced or counted.
int ZK_ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, bool skipEscaped,
                  std::size_t maxLength = std::string::npos);

long ZK_StringToLong(const std::string& text);
std::string ZK_LongToString(long value);
std::string ZK_IntToStringZeroPadded(int value, int width);

// Entities, typographic characters and line-break tags of quote texts made plain.
std::string ZK_CleanQuoteText(const std::string& text);
