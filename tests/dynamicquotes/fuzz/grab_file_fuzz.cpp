// libFuzzer target of a file read by "grabfile": the input is the file. What is captured must be
// no longer than a cell shows and, when the file is UTF-8, the lines of its start read as UTF-8,
// cut at a whole character no more than one character short of the limit.
#include "dynamicquotes/meta_quote_interpreter.h"
#include "platform/text_encoding.h"
#include "tests/support/fuzz_require.h"
#include "utility/zk_files.h"

#include <algorithm>
#include <cstdint>
#include <string>

using vl::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const vl::fuzz::InputFile file(data, size);
    const std::string path = file.Path();
    QString captured;
    Require(GrabFileLines(path, captured), "a regular file is read");
    Require(std::size_t(captured.size()) <= kScriptTextLimit, "no more than a cell shows");
    if (vl::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(data), size))) {
        std::string lines;
        Require(ZK_LoadTextFileLines(lines, path), "the whole file read");
        // The lines of the file's start, the last of them ended where the file was cut.
        const std::string text = captured.toStdString();
        const std::size_t same =
            std::size_t(std::mismatch(text.begin(), text.end(), lines.begin(), lines.end()).first - text.begin());
        Require(text.size() - same <= 2 && std::string("\r\n").compare(0, text.size() - same, text, same) == 0,
                "a UTF-8 file's lines read as UTF-8, from their start");
        Require(text.size() + 3 >= std::min(lines.size(), kScriptTextLimit), "cut by one character at most");
    }
    return 0;
}
