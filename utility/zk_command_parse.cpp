/*
 * Parses one statement by finding its first space or "(", which decides both where the name ends
 * and whether the arguments split at spaces or at commas. The name is then lower-cased and
 * trimmed, and the argument string is cut into tokens by ZK_NextToken.
 */
#include "utility/zk_command_parse.h"

#include "utility/zk_text.h"

bool ZK_ParseCommand(std::string statement, std::string& name, std::vector<std::string>& arguments,
                     std::string& argumentString)
{
    name.clear();
    argumentString.clear();
    arguments.clear();

    // Only a space or "(" ends the name; quotes, TAB and commas are not looked at here.
    const std::size_t at = statement.find_first_of(" (");
    char separator = ' ';
    if (at == std::string::npos) {
        name = statement;
    } else {
        // Whichever comes first decides: "f (a,b)" has its space first, so it splits at spaces and
        // its argument string is "(a,b".
        separator = statement[at] == '(' ? ',' : ' ';
        name = statement.substr(0, at);
        std::size_t end = statement.size();
        if (statement.back() == ')')
            --end; // in both forms
        if (end > at + 1)
            argumentString = statement.substr(at + 1, end - at - 1);
    }
    name = ZK_ToLower(name);
    ZK_Trim(name);
    ZK_Trim(argumentString);

    std::string rest = argumentString;
    std::string token;
    while (!argumentString.empty() && ZK_NextToken(rest, token, separator)) {
        ZK_Trim(token);
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
            token = token.substr(1, token.size() - 2);
        arguments.push_back(token);
    }
    return true;
}
