#pragma once
// The XML tokenizer (expat) behind the XML document reader: one call tokenizes a whole document
// and reports start tags, end tags and character data to a receiver, or an error number and text.
//
// Names, attribute values and character data are handed over as the tokenizer's UTF-8 bytes. The
// tokenizer reads the document as UTF-8 unless its XML declaration names another encoding that
// expat knows (UTF-16, ISO-8859-1, US-ASCII).
//
// Hardening, always on:
//  - Document type declarations are refused (the system's documents never carry one), so no entity
//    can be declared and nothing is ever expanded or loaded from outside. Only the five predefined
//    entities and character references are accepted in content.
//  - Expat's input amplification guard is set tighter than its defaults, as a second line.
//  - An attribute value longer than `maxAttributeValueBytes` and a document with more than
//    `maxElements` elements stop the tokenizer.
//  - Nesting depth is not limited: expat keeps its tag stack on the heap, and the receiver is
//    called once per event, never recursively.
// A stop for one of these reasons is reported as expat's "parsing aborted" number
// (kXmlErrorAborted) with a text that names the reason.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qvx::platform {

// Expat's error numbers that callers act on.
inline constexpr int kXmlErrorNone = 0;
inline constexpr int kXmlErrorNoMemory = 1;                // "out of memory"
inline constexpr int kXmlErrorNoElements = 3;              // "no element found"
inline constexpr int kXmlErrorInvalidToken = 4;            // "not well-formed (invalid token)"
inline constexpr int kXmlErrorJunkAfterDocElement = 9;     // "junk after document element"
inline constexpr int kXmlErrorAborted = 35;                // "parsing aborted" (a limit below)
inline constexpr int kXmlErrorAmplificationLimit = 43;     // expat's entity expansion guard

struct XmlLimits {
    std::size_t maxAttributeValueBytes = std::size_t{1} << 20;
    std::size_t maxElements = 1'000'000;
    // Expat's amplification guard: output bytes per input byte once `amplificationThreshold`
    // bytes of output have been produced from entities.
    float maxAmplification = 10.0f;
    std::uint64_t amplificationThreshold = std::uint64_t{1} << 20;
    // Only for tests of the amplification guard: lets a document type declaration through.
    bool allowDocumentType = false;
};

// Receives the events of one tokenize call, in document order. An exception thrown here stops the
// tokenizer; it is reported as kXmlErrorNoMemory (std::bad_alloc) or kXmlErrorAborted and does
// not propagate.
class XmlReceiver {
public:
    // `attributes` holds name, value, name, value ... (an even count).
    virtual void OnStartElement(std::string_view name, std::span<const char* const> attributes) = 0;
    virtual void OnEndElement() = 0;
    virtual void OnCharacterData(std::string_view data) = 0;

protected:
    ~XmlReceiver() = default;
};

struct XmlTokenizeResult {
    int code = kXmlErrorNone;  // expat's error number, 0 when the whole document was read
    std::string text;          // expat's error text (or the reason of a stop), empty when 0
};

// Tokenizes one document handed over in pieces (so that a caller converting a large text need
// not hold all of its bytes at once). Each tokenizer owns a fresh expat parser, so tokenizers are
// independent and may run on several threads at once.
class XmlTokenizer {
public:
    explicit XmlTokenizer(XmlReceiver& receiver, const XmlLimits& limits = {});
    ~XmlTokenizer();
    XmlTokenizer(const XmlTokenizer&) = delete;
    XmlTokenizer& operator=(const XmlTokenizer&) = delete;

    // Tokenizes the next piece of the document; `last` marks its end. Returns false once the
    // document failed or was stopped; pieces after that are ignored.
    bool Feed(std::string_view piece, bool last);

    // The outcome so far: kXmlErrorNone while nothing failed (and after the last piece when the
    // whole document was read).
    XmlTokenizeResult Result() const;

    struct Session;  // the expat parser and what its handlers need (inside the implementation)

private:
    std::unique_ptr<Session> m_session;
};

// Tokenizes all of `text` as one complete document.
XmlTokenizeResult TokenizeXml(std::string_view text, XmlReceiver& receiver, const XmlLimits& limits = {});

}  // namespace qvx::platform
