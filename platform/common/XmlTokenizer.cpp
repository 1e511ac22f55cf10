/*
 * Wraps expat as a push tokenizer. The constructor creates a parser whose static callbacks reach a
 * shared Session through expat's user data, and Feed hands text to expat, which calls the receiver
 * for start tags, end tags and character data. The callbacks enforce the element-count,
 * attribute-length and document-type limits and contain receiver exceptions, stopping the parser
 * through Session::Stop. Feed then reports the recorded reason rather than expat's generic error.
 * After the last piece or the first failure, the parser is freed and the outcome stays fixed in
 * Result.
 */
#include "platform/XmlTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

// The amplification guard is declared only for builds with DTD support, which both of ours are
// (a library without it fails to link, rather than running unguarded).
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

namespace qvx::platform {
namespace {

// The header's codes must equal expat's, because Feed passes expat's error codes through as plain
// ints.
static_assert(kXmlErrorNoMemory == XML_ERROR_NO_MEMORY);
static_assert(kXmlErrorNoElements == XML_ERROR_NO_ELEMENTS);
static_assert(kXmlErrorInvalidToken == XML_ERROR_INVALID_TOKEN);
static_assert(kXmlErrorJunkAfterDocElement == XML_ERROR_JUNK_AFTER_DOC_ELEMENT);
static_assert(kXmlErrorAborted == XML_ERROR_ABORTED);
static_assert(kXmlErrorAmplificationLimit == XML_ERROR_AMPLIFICATION_LIMIT_BREACH);

// Large inputs are fed in pieces, so expat's own buffer stays small and its int lengths never
// overflow.
constexpr std::size_t kChunkBytes = std::size_t{1} << 24;

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

}  // namespace

struct XmlTokenizer::Session {
    Session(XmlReceiver& r, const XmlLimits& l) : receiver(r), limits(l) {}

    ParserHandle handle;
    XML_Parser parser = nullptr;
    XmlReceiver& receiver;
    const XmlLimits limits;
    std::size_t elements = 0;
    bool stopped = false;  // by a limit or the receiver
    int stopCode = kXmlErrorNone;
    std::string stopReason;
    XmlTokenizeResult result;  // set once the document failed or ended
    bool done = false;

    // Only the first reason is kept. Stopping without resume makes the running XML_Parse return an
    // error, which Feed turns into stopCode and stopReason.
    void Stop(int code, std::string reason) {
        if (stopped) return;
        stopped = true;
        stopCode = code;
        stopReason = std::move(reason);
        XML_StopParser(parser, XML_FALSE);
    }

    // Runs one receiver call; an exception stops the parse instead of crossing expat's C frames.
    template <class Call>
    void Deliver(Call&& call) noexcept {
        try {
            call();
        } catch (const std::bad_alloc&) {
            Stop(kXmlErrorNoMemory, XML_ErrorString(XML_ERROR_NO_MEMORY));
        } catch (...) {
            Stop(kXmlErrorAborted, "parsing aborted: the document reader failed");
        }
    }
};

namespace {

using Session = XmlTokenizer::Session;

Session& From(void* userData) { return *static_cast<Session*>(userData); }

void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Session& s = From(userData);
    if (s.stopped) return;
    // The count includes this element: with a limit of 3, the fourth start tag stops the parse.
    if (++s.elements > s.limits.maxElements) {
        s.Stop(kXmlErrorAborted,
               "parsing aborted: more than " + std::to_string(s.limits.maxElements) + " elements");
        return;
    }
    // The array holds name and value pairs ending in a null, so odd indexes are values and count
    // ends at twice the number of attributes.
    std::size_t count = 0;
    while (attributes[count] != nullptr) {
        if (count % 2 == 1 && std::strlen(attributes[count]) > s.limits.maxAttributeValueBytes) {
            s.Stop(kXmlErrorAborted, "parsing aborted: attribute value longer than " +
                                         std::to_string(s.limits.maxAttributeValueBytes) + " bytes");
            return;
        }
        ++count;
    }
    s.Deliver([&] { s.receiver.OnStartElement(name, std::span<const char* const>(attributes, count)); });
}

void XMLCALL OnEnd(void* userData, const XML_Char* /*name*/) {
    Session& s = From(userData);
    if (s.stopped) return;
    s.Deliver([&] { s.receiver.OnEndElement(); });
}

void XMLCALL OnCharacters(void* userData, const XML_Char* data, int length) {
    Session& s = From(userData);
    if (s.stopped || length <= 0) return;
    s.Deliver([&] { s.receiver.OnCharacterData(std::string_view(data, static_cast<std::size_t>(length))); });
}

void XMLCALL OnDoctype(void* userData, const XML_Char* /*name*/, const XML_Char* /*systemId*/,
                       const XML_Char* /*publicId*/, int /*hasInternalSubset*/) {
    // This does not check stopped, because Stop ignores every call after the first.
    Session& s = From(userData);
    if (!s.limits.allowDocumentType)
        s.Stop(kXmlErrorAborted, "parsing aborted: document type declarations are not accepted");
}

}  // namespace

XmlTokenizer::XmlTokenizer(XmlReceiver& receiver, const XmlLimits& limits)
    : m_session(std::make_unique<Session>(receiver, limits)) {
    Session& s = *m_session;
    s.handle.reset(XML_ParserCreate(nullptr));
    // The failure is recorded as done, so each Feed returns false and Result reports the memory
    // error.
    if (!s.handle) {
        s.result = {kXmlErrorNoMemory, XML_ErrorString(XML_ERROR_NO_MEMORY)};
        s.done = true;
        return;
    }
    XML_Parser p = s.parser = s.handle.get();
    XML_SetUserData(p, &s);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnCharacters);
    XML_SetStartDoctypeDeclHandler(p, OnDoctype);
    // Parameter entities, including the external subset, are never read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, s.limits.maxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(
        p, static_cast<unsigned long long>(s.limits.amplificationThreshold));
}

XmlTokenizer::~XmlTokenizer() = default;

bool XmlTokenizer::Feed(std::string_view piece, bool last) {
    Session& s = *m_session;
    // After the end or a failure, nothing more reaches expat; a document that finished reports
    // success.
    if (s.done) return s.result.code == kXmlErrorNone;
    XML_Status status = XML_STATUS_OK;
    do {  // expat takes int lengths: a large piece goes in parts
        const std::size_t part = std::min(piece.size(), kChunkBytes);
        // Only the final part of the final piece tells expat the document is over. An empty last
        // piece still makes one call with length 0, and that call finishes the document.
        const bool end = last && part == piece.size();
        status = XML_Parse(s.parser, piece.data(), static_cast<int>(part), end ? XML_TRUE : XML_FALSE);
        piece.remove_prefix(part);
    } while (status == XML_STATUS_OK && !piece.empty());

    if (status == XML_STATUS_OK) {
        if (last) {
            s.done = true;
            s.handle.reset();  // expat's memory goes as soon as the document is over
            s.parser = nullptr;
        }
        return true;
    }
    s.done = true;
    // A limit or a receiver failure takes precedence over expat's own code, which would only say
    // the parse was aborted.
    if (s.stopped) {
        s.result = {s.stopCode, std::move(s.stopReason)};
    } else {
        const XML_Error code = XML_GetErrorCode(s.parser);
        const XML_LChar* message = XML_ErrorString(code);
        s.result = {static_cast<int>(code), message ? message : ""};
    }
    s.handle.reset();
    s.parser = nullptr;
    return false;
}

XmlTokenizeResult XmlTokenizer::Result() const { return m_session->result; }

// Feeds the whole text as the last piece; Result holds the outcome whether or not Feed succeeded.
XmlTokenizeResult TokenizeXml(std::string_view text, XmlReceiver& receiver, const XmlLimits& limits) {
    XmlTokenizer tokenizer(receiver, limits);
    tokenizer.Feed(text, true);
    return tokenizer.Result();
}

}  // namespace qvx::platform
