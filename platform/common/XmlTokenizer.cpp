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

struct Session {
    Session(XML_Parser p, XmlReceiver& r, const XmlLimits& l) : parser(p), receiver(r), limits(l) {}

    XML_Parser parser;
    XmlReceiver& receiver;
    const XmlLimits& limits;
    std::size_t elements = 0;
    bool stopped = false;
    int stopCode = kXmlErrorNone;
    std::string stopReason;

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

Session& From(void* userData) { return *static_cast<Session*>(userData); }

void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Session& s = From(userData);
    if (s.stopped) return;
    if (++s.elements > s.limits.maxElements) {
        s.Stop(kXmlErrorAborted,
               "parsing aborted: more than " + std::to_string(s.limits.maxElements) + " elements");
        return;
    }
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
    Session& s = From(userData);
    if (!s.limits.allowDocumentType)
        s.Stop(kXmlErrorAborted, "parsing aborted: document type declarations are not accepted");
}

}  // namespace

XmlTokenizeResult TokenizeXml(std::string_view text, XmlReceiver& receiver, const XmlLimits& limits) {
    ParserHandle parser(XML_ParserCreate(nullptr));
    if (!parser) return {kXmlErrorNoMemory, XML_ErrorString(XML_ERROR_NO_MEMORY)};
    XML_Parser p = parser.get();

    Session session{p, receiver, limits};
    XML_SetUserData(p, &session);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnCharacters);
    XML_SetStartDoctypeDeclHandler(p, OnDoctype);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, limits.maxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(
        p, static_cast<unsigned long long>(limits.amplificationThreshold));

    XML_Status status = XML_STATUS_OK;
    do {
        const std::size_t piece = std::min(text.size(), kChunkBytes);
        const bool last = piece == text.size();
        status = XML_Parse(p, text.data(), static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
        text.remove_prefix(piece);
    } while (status == XML_STATUS_OK && !text.empty());

    if (status == XML_STATUS_OK) return {};
    if (session.stopped) return {session.stopCode, std::move(session.stopReason)};
    const XML_Error code = XML_GetErrorCode(p);
    const XML_LChar* message = XML_ErrorString(code);
    return {static_cast<int>(code), message ? message : ""};
}

}  // namespace qvx::platform
