// The XML form in which an error travels: QVErrorInfo with QVError, QVErrorStr, QVSubError and
// QVSubErrorStr, no whitespace between the elements.
#include "foundation/qvEncoder.h"
#include "foundation/qvErrorHandler.h"

namespace qvx {

qvString& qvErrorHandler::QVGetErrorXML(qvString& out) {
    qvAutoLock lock(m_csErrorHandler);
    if (m_dwError != 0 && m_strError.empty()) QVGetLastErrorStr();
    qvEncoder encoder;
    out += qvFormat(u"<%s>", u"QVErrorInfo");
    out += qvFormat(u"<%s>%u</%s>", u"QVError", m_dwError, u"QVError");
    out += qvFormat(u"<%s>%s</%s>", u"QVErrorStr", encoder.EncodeValue(m_strError), u"QVErrorStr");
    out += qvFormat(u"<%s>%u</%s>", u"QVSubError", static_cast<std::uint32_t>(m_lSubError), u"QVSubError");
    out += qvFormat(u"<%s>%s</%s>", u"QVSubErrorStr", encoder.EncodeValue(m_strSubError),
                    u"QVSubErrorStr");
    out += qvFormat(u"</%s>", u"QVErrorInfo");
    return out;
}

// Reading the form back needs the XML document reader; until it is here, nothing is read.
std::uint32_t qvErrorHandler::QVSetErrorXML(qvStringView /*xml*/) { return QVGetLastError(); }

}  // namespace qvx
