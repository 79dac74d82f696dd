#include "UntrustedXml.h"

#include "RegularFileRead.h"

#include <expat.h>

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

    // Files written as UTF-16 or with a byte-order mark are read as before.
    return parseUntrustedXml (juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize()));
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

    // Decoded as the framework's own reader does, so blocks it accepted read the same.
    return parseUntrustedXml (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, (int) available));
}
} // namespace velkon
