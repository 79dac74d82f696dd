#include "UntrustedXml.h"

#include "RegularFileRead.h"

#include <expat.h>

#include <cstring>
#include <vector>

namespace velkon
{
namespace
{
// Children are collected per open element and linked when it closes: appending to JUCE's child
// list one at a time walks the whole list, quadratic in a document of many siblings.
struct OpenElement
{
    std::unique_ptr<juce::XmlElement> element;
    std::vector<std::unique_ptr<juce::XmlElement>> children;
};

struct TreeBuilder
{
    XML_Parser parser = nullptr;
    std::vector<OpenElement> open;
    std::unique_ptr<juce::XmlElement> root;
    bool refused = false;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if ((int) open.size() >= maxUntrustedXmlDepth || ! juce::XmlElement::isValidXmlName (juce::CharPointer_UTF8 (name)))
            return refuse();

        auto element = std::make_unique<juce::XmlElement> (juce::String (juce::CharPointer_UTF8 (name)));
        int count = 0;
        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            if (++count > maxUntrustedXmlAttributes || ! juce::XmlElement::isValidXmlName (juce::CharPointer_UTF8 (a[0])))
                return refuse();
            element->setAttribute (juce::String (juce::CharPointer_UTF8 (a[0])), juce::String (juce::CharPointer_UTF8 (a[1])));
        }
        open.push_back ({ std::move (element), {} });
    }

    void end()
    {
        auto done = std::move (open.back());
        open.pop_back();
        for (auto it = done.children.rbegin(); it != done.children.rend(); ++it)
            done.element->prependChildElement (it->release());
        if (open.empty())
            root = std::move (done.element);
        else
            open.back().children.push_back (std::move (done.element));
    }
};

void XMLCALL onStart (void* user, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<TreeBuilder*> (user)->start (name, attributes);
}

void XMLCALL onEnd (void* user, const XML_Char*)
{
    static_cast<TreeBuilder*> (user)->end();
}

void XMLCALL onDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    // Entities could expand without bound; nothing this plug-in writes declares a type.
    static_cast<TreeBuilder*> (user)->refuse();
}

// Text ends at its first NUL, as the framework's readers take it (its writer ends a state with one).
std::unique_ptr<juce::XmlElement> parseUntrustedText (const char* text, size_t maxBytes)
{
    // An empty file or block comes without any buffer at all.
    if (text == nullptr || maxBytes == 0)
        return nullptr;
    return parseUntrustedXml (text, strnlen (text, maxBytes));
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* utf8, size_t numBytes)
{
    if (utf8 == nullptr || numBytes == 0 || numBytes > (size_t) maxUntrustedXmlBytes)
        return nullptr;

    // The text is UTF-8 whatever its declaration says.
    const auto parser = XML_ParserCreate ("UTF-8");
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder;
    builder.parser = parser;
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, onStart, onEnd);
    XML_SetStartDoctypeDeclHandler (parser, onDoctype);
    XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

    const bool ok = XML_Parse (parser, utf8, (int) numBytes, XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree (parser);
    if (! ok || builder.refused || ! builder.open.empty())
        return nullptr;
    return std::move (builder.root);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    return parseUntrustedXml (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file)
{
    const auto bytes = readRegularFile (file, (size_t) maxUntrustedXmlBytes);
    if (! bytes)
        return nullptr;

    const auto* data = static_cast<const unsigned char*> (bytes->getData());
    const auto size = bytes->getSize();
    // UTF-16 with its byte-order mark, as the framework reads it; everything else goes to the parser
    // as bytes, which it checks for UTF-8 as it goes: a framework string made from bytes that are not
    // UTF-8 breaks the string functions that later walk it.
    if (size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff)))
        return parseUntrustedXml (juce::String::createStringFromData (data, (int) size));

    const size_t skip = size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf ? 3 : 0;
    return parseUntrustedText (reinterpret_cast<const char*> (data) + skip, size - skip);
}

std::unique_ptr<juce::XmlElement> readUntrustedStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto available = juce::jmin ((juce::int64) sizeInBytes - 8, length);
    if (length <= 0 || available > maxUntrustedXmlBytes)
        return nullptr;

    return parseUntrustedText (static_cast<const char*> (data) + 8, (size_t) available);
}

bool hasExactTag (const juce::XmlElement& element, juce::StringRef tag)
{
    return element.getTagName() == tag;
}

const juce::XmlElement* findChildWithExactTag (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (const auto* child : parent.getChildIterator())
        if (hasExactTag (*child, tag))
            return child;
    return nullptr;
}
} // namespace velkon
