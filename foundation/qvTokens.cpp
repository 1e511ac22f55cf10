#include "foundation/qvTokens.h"

#include <utility>

#include "foundation/qvuFind.h"

namespace qvx {

qvTokens::qvTokens(const char16_t* separators) : m_strSeparators(separators ? separators : u"") {
    m_tokens.reserve(100);
}

int qvTokens::Split(const char16_t* text, const char16_t* separators) {
    if (text == nullptr) {
        m_nCount = 0;
        m_tokens.clear();
        if (separators) m_strSeparators = separators;
        return 0;
    }
    return Split(qvStringView(text), separators);
}

int qvTokens::Split(qvStringView text, const char16_t* separators) {
    m_buffer.assign(text);
    return SplitBuffer(separators);
}

int qvTokens::Split(qvString&& text, const char16_t* separators) {
    m_buffer.swap(text);
    text.clear();
    return SplitBuffer(separators);
}

int qvTokens::SplitBuffer(const char16_t* separators) {
    m_nCount = 0;
    m_tokens.clear();  // keeps its room: a split of no more tokens than the last allocates nothing
    if (separators) m_strSeparators = separators;

    // The separators are found several characters at a time; a token is a view into the buffer.
    const qvStringView all(m_buffer);
    std::size_t start = 0;
    while (m_tokens.size() < kMaxTokens) {
        const std::size_t end = qvFindAnyOf(all, m_strSeparators, start);
        if (end == qvStringView::npos) {
            m_tokens.push_back(all.substr(start));
            break;
        }
        m_tokens.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    m_nCount = static_cast<int>(m_tokens.size());
    if (m_nCount > 0 && m_tokens.back().empty()) --m_nCount;
    return m_nCount;
}

qvStringView qvTokens::GetToken(int i) const {
    if (i < 0 || i >= m_nCount) return {};
    return m_tokens[static_cast<std::size_t>(i)];
}

}  // namespace qvx
