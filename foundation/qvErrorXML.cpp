// The XML form in which an error travels: QVErrorInfo with QVError, QVErrorStr, QVSubError and
// QVSubErrorStr, no whitespace between the elements.
#include <charconv>
#include <cmath>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvErrorHandler.h"
#include "foundation/qvXMLParser.h"

namespace qvx {
namespace {

// A code as the form carries it: the text read as a floating value (leading white space and a
// sign allowed, reading stops at the first character that does not fit, no number gives 0),
// truncated to an integer and taken modulo 2^32, so "4294967295" and "-1" both give 0xFFFFFFFF.
// A value beyond the range of 64-bit integers gives 0.
std::uint32_t ReadCode(qvStringView text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    if (i < text.size() && text[i] == u'+') {
        ++i;
        if (i < text.size() && text[i] == u'-') return 0;  // one sign only
    }
    std::string narrow;
    for (; i < text.size() && text[i] < 0x80; ++i) narrow.push_back(static_cast<char>(text[i]));
    double value = 0;
    std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    value = std::trunc(value);
    if (!(value > -9.2e18 && value < 9.2e18)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

}  // namespace

qvString& qvErrorHandler::QVGetErrorXML(qvString& out) {
    return qvGuarded(
        [&]() -> qvString& {
            qvAutoLock lock(m_csErrorHandler);
            if (m_dwError != 0 && m_strError.empty()) QVGetLastErrorStr();
            qvEncoder encoder;
            qvString form = qvFormat(u"<%s>", u"QVErrorInfo");
            form += qvFormat(u"<%s>%u</%s>", u"QVError", m_dwError, u"QVError");
            form += qvFormat(u"<%s>%s</%s>", u"QVErrorStr", encoder.EncodeValue(m_strError), u"QVErrorStr");
            form += qvFormat(u"<%s>%u</%s>", u"QVSubError", static_cast<std::uint32_t>(m_lSubError),
                             u"QVSubError");
            form += qvFormat(u"<%s>%s</%s>", u"QVSubErrorStr", encoder.EncodeValue(m_strSubError),
                             u"QVSubErrorStr");
            form += qvFormat(u"</%s>", u"QVErrorInfo");
            out += form;  // appended whole or not at all
            return out;
        },
        [&]() -> qvString& { return out; });
}

std::uint32_t qvErrorHandler::QVSetErrorXML(qvStringView xml) {
    return qvGuarded(
        [&] {
            qvXMLParser parser;
            if (parser.Parse(xml) != 0) return QVGetLastError();
            qvXMLElement* info = parser.FindElement(u"QVErrorInfo");
            if (info == nullptr) return QVGetLastError();
            qvEncoder encoder;
            qvAutoLock lock(m_csErrorHandler);
            if (qvXMLElement* e = info->FindElement(u"QVError")) QVSetLastError(ReadCode(e->GetText()));
            if (qvXMLElement* e = info->FindElement(u"QVErrorStr"))
                m_strError = encoder.DecodeValue(e->GetText());
            if (qvXMLElement* e = info->FindElement(u"QVSubError"))
                m_lSubError = static_cast<std::int32_t>(ReadCode(e->GetText()));
            if (qvXMLElement* e = info->FindElement(u"QVSubErrorStr"))
                m_strSubError = encoder.DecodeValue(e->GetText());
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

}  // namespace qvx
