// WikiQuotes collections (".xwqs"): XML with the root "ArrayOfQuotePage", read through TinyXML.
#include <sys/stat.h>
#include <tinyxml.h>

#include <cstdio>
#include <string_view>

#include "collections/book_store.h"
#include "platform/text_encoding.h"
#include "utility/zk_text.h"

namespace {

// The collection's own structure is five levels deep; far deeper documents are refused
// before TinyXML, whose recursive parser would run out of stack on them.
constexpr int kMaxElementDepth = 256;

std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view end)
{
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

// The deepest element nesting of an XML text. Comments, CDATA, declarations and quoted
// attribute values are skipped as TinyXML skips them; where the two could read a broken
// document differently, this count errs on the deep side.
int MaxElementDepth(std::string_view xml)
{
    int depth = 0;
    int deepest = 0;
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(at);
        if (rest.starts_with("<!--")) {
            at = SkipPast(xml, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = SkipPast(xml, at + 9, "]]>");
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            at = SkipPast(xml, at + 2, ">");
        } else if (rest.starts_with("</")) {
            if (depth > 0)
                --depth;
            at = SkipPast(xml, at + 2, ">");
        } else {
            char quote = 0;
            char lastMarkup = 0; // the last character outside quotes that is not white space
            std::size_t i = at + 1;
            for (; i < xml.size(); ++i) {
                const char c = xml[i];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if ((c == '"' || c == '\'') && lastMarkup == '=') {
                    quote = c; // only a value's opening quote starts a quoted value
                } else if (c == '>') {
                    break;
                }
                if (quote == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    lastMarkup = c;
            }
            if (i >= xml.size())
                break;
            if (xml[i - 1] != '/' && ++depth > deepest)
                deepest = depth;
            at = i + 1;
        }
    }
    return deepest;
}

// Only regular files: a folder or a device would give TinyXML a length it cannot read.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    struct stat info
    {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        content.append(block, got);
    std::fclose(file);
    return true;
}

// TinyXML reads no UTF-16 or UTF-32: a collection in either is converted and then parsed as the
// UTF-8 it has become, whatever encoding its XML declaration still names. Other collections are
// left to TinyXML as they are (it knows the UTF-8 mark itself).
TiXmlEncoding ConvertUnicodeText(std::string& content)
{
    const vl::TextEncoding encoding = vl::FindByteOrderMark(content).encoding;
    if (encoding == vl::TextEncoding::Bytes || encoding == vl::TextEncoding::Utf8)
        return TIXML_DEFAULT_ENCODING;
    content = vl::TextOfFile(content);
    return TIXML_ENCODING_UTF8;
}

// Parses the document as TiXmlDocument::LoadFile does (CR LF and lone CR made LF, the text
// ending at its first NUL byte), but from a buffer with NUL bytes after that end: TinyXML's
// UTF-8 reading steps over a multi-byte character cut off by the end of the text, and would
// read past a buffer that ends there.
bool ParseLikeLoadFile(TiXmlDocument& document, const std::string& content, TiXmlEncoding encoding)
{
    if (content.empty())
        return false; // LoadFile refuses an empty file
    std::string text;
    text.reserve(content.size() + 16);
    for (std::size_t i = 0; i < content.size() && content[i] != '\0'; ++i) {
        if (content[i] == '\r') {
            text += '\n';
            if (i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
        } else {
            text += content[i];
        }
    }
    text.append(16, '\0');
    document.Parse(text.c_str(), nullptr, encoding);
    return !document.Error();
}

// A selected page or quote has no "Selected" text, or the text "true".
bool IsSelected(const TiXmlElement& element)
{
    const TiXmlElement* selected = element.FirstChildElement("Selected");
    if (selected == nullptr)
        return true;
    const char* text = selected->GetText();
    return text == nullptr || std::string_view(text) == "true";
}

} // namespace

bool BookStore::LoadWikiQuotesFile(const std::string& filePath, bool keepQuotes, bool countAll)
{
    Reset(filePath);
    quoteCount = 0;
    path = filePath;
    title = "WikiQuotes collection: '" + title + "'";
    metaInfo.clear();
    url = "Quotations collected from WikiQuotes, the free compendium of quotations.";
    extraHeaderField = "https://www.wikiquote.org/";

    const auto fail = [&](const std::string& message) {
        AddQuote(message, true);
        if (!keepQuotes)
            quotes.clear();
        keepInMemory = keepQuotes;
        return false;
    };

    std::string content;
    TiXmlDocument document(filePath.c_str());
    const bool read = ReadWholeFile(filePath, content);
    const TiXmlEncoding encoding = ConvertUnicodeText(content);
    if (!read || MaxElementDepth(content) > kMaxElementDepth || !ParseLikeLoadFile(document, content, encoding))
        return fail("ERROR: Failed to load file doc from wikiquotes file '" + filePath + "'.");
    content.clear();
    content.shrink_to_fit();
    if (document.Error())
        return fail("ERROR: Failed to create xml doc from wikiquotes file '" + filePath + "' (" + document.ErrorDesc() +
                    ").");
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::string_view(root->Value()) != "ArrayOfQuotePage")
        return fail("ERROR: Failed to find expected root node 'ArrayOfQuotePage' from wikiquotes file '" + filePath +
                    "'.");

    if (keepQuotes || countAll) {
        for (const TiXmlElement* page = root->FirstChildElement("QuotePage"); page != nullptr;
             page = page->NextSiblingElement("QuotePage")) {
            if (!IsSelected(*page))
                continue;
            for (const TiXmlElement* items = page->FirstChildElement("Items"); items != nullptr;
                 items = items->NextSiblingElement("Items")) {
                for (const TiXmlElement* item = items->FirstChildElement("SelectableQuote"); item != nullptr;
                     item = item->NextSiblingElement("SelectableQuote")) {
                    if (!IsSelected(*item))
                        continue;
                    const TiXmlElement* textElement = item->FirstChildElement("Text");
                    const char* text = textElement == nullptr ? nullptr : textElement->GetText();
                    if (text == nullptr)
                        continue;
                    std::string quote = text;
                    const TiXmlElement* information = item->FirstChildElement("AdditionalInformation");
                    if (information != nullptr && information->GetText() != nullptr)
                        quote += std::string("\n - ") + information->GetText();
                    quote = ZK_CleanQuoteText(quote);
                    ZK_TrimBothEnds(quote);
                    if (!quote.empty())
                        AddQuote(quote, keepQuotes);
                }
            }
        }
    }
    keepInMemory = keepQuotes;
    if (keepQuotes && quoteCount == 0)
        AddQuote("No active quotes found in wikiquotes file " + filePath + ".", true);
    return true;
}
