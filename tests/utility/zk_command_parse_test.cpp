#include "utility/zk_command_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParseCase
{
    std::string statement;
    std::string name;
    std::string argumentString;
    std::vector<std::string> arguments;
};

TEST(ParseCommand, BothFormsAndTheirQuirks)
{
    const std::vector<ParseCase> cases = {
        {"appcap dir /b", "appcap", "dir /b", {"dir", "/b"}},
        {"replace(\"a, b\", c)", "replace", "\"a, b\", c", {"a, b", "c"}},
        {"Replace(x,y)", "replace", "x,y", {"x", "y"}},
        {"noquote", "noquote", "", {}},
        {"noquote()", "noquote", "", {}},
        {" appcap x", "", "appcap x", {"appcap", "x"}},           // a leading space leaves no name
        {"replace (a,b)", "replace", "(a,b", {"(a,b"}},           // the space comes first: word form
        {"appcap echo (x)", "appcap", "echo (x", {"echo", "(x"}}, // final ")" dropped here too
        {"replace(a,,b)", "replace", "a,,b", {"a", "", "b"}},
        {"replace(a,b,)", "replace", "a,b,", {"a", "b"}},
        {"replace(,a)", "replace", ",a", {"", "a"}},
        {"f(\"\", \", \"a\"b\")", "f", "\"\", \", \"a\"b\"", {"", ", \"a\"b"}}, // one outer pair removed
        {"f(\"\",\",x)", "f", "\"\",\",x", {"", "\",x"}},                       // an open quote swallows the rest
        {"f(a \"b\" c)", "f", "a \"b\" c", {"a \"b\" c"}},                      // inner quotes stay
        {"grabfile \"/home/me/my file.txt\" out",
         "grabfile",
         "\"/home/me/my file.txt\" out",
         {"/home/me/my file.txt", "out"}},
        {"appcap  a   b ", "appcap", "a   b", {"a", "b"}}, // runs of spaces act as one
        {"setimagedir\t/x", "setimagedir\t/x", "", {}},    // TAB does not end the name
        {"\"x y\"(1)", "\"x", "y\"(1", {"y\"(1"}},         // quotes do not protect the name
        {"CreateDir( /tmp/a )", "createdir", "/tmp/a", {"/tmp/a"}},
        {"", "", "", {}},
    };
    for (const auto& c : cases) {
        std::string name = "stale", argumentString = "stale";
        std::vector<std::string> arguments = {"stale"};
        EXPECT_TRUE(ZK_ParseCommand(c.statement, name, arguments, argumentString));
        EXPECT_EQ(name, c.name) << "[" << c.statement << "]";
        EXPECT_EQ(argumentString, c.argumentString) << "[" << c.statement << "]";
        EXPECT_EQ(arguments, c.arguments) << "[" << c.statement << "]";
    }
}

} // namespace
