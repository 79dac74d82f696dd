#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace velkon
{
// Preset files and state blocks come from outside: anything larger is refused unread.
constexpr int maxUntrustedXmlBytes = 1 << 20;
// Deeper than any document this plug-in writes (a state block nests four levels) by a wide margin.
constexpr int maxUntrustedXmlDepth = 16;
// The widest element written holds 16 attributes.
constexpr int maxUntrustedXmlAttributes = 64;

// Parses text that came from a file or a host with a parser built for hostile input. Refuses
// oversized text, malformed XML (repeated attributes included), any document type declaration,
// nesting beyond the depth limit and elements with more attributes than the limit. Text, comments
// and processing instructions carry nothing in these documents and are dropped.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);
// Bytes that are not UTF-8 are refused.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* utf8, size_t numBytes);

// Opens regular files only: a named pipe or a device could block the caller for ever.
std::unique_ptr<juce::XmlElement> readUntrustedXmlFile (const juce::File& file);

// The XML inside a state block written by copyXmlToBinary, or null.
std::unique_ptr<juce::XmlElement> readUntrustedStateBlock (const void* data, int sizeInBytes);

// Tag names compared exactly, as XML defines them: the framework's own tag lookups also match
// other letter cases (and assert when they do).
bool hasExactTag (const juce::XmlElement& element, juce::StringRef tag);
const juce::XmlElement* findChildWithExactTag (const juce::XmlElement& parent, juce::StringRef tag);
} // namespace velkon
