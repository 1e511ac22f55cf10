#pragma once
// Splits a text at a set of separator characters; empty fields are kept.
#include <cstddef>
#include <vector>

#include "foundation/qvErrorHandler.h"

namespace qvx {

class qvTokens : public qvErrorHandler {
public:
    // At most this many tokens are made by one split; the rest of the text is ignored.
    static constexpr std::size_t kMaxTokens = 1'024'000;

    explicit qvTokens(const char16_t* separators = nullptr);

    // Splits `text`; a non-null `separators` first replaces the stored set. A null text gives 0.
    // One trailing empty token (the text ends in a separator) is not counted.
    int Split(const char16_t* text, const char16_t* separators = nullptr);
    int Split(qvStringView text, const char16_t* separators = nullptr);
    // The same, taking the text over instead of copying it; `text` is given the storage of the
    // earlier text in exchange (emptied), so that a caller that splits reply after reply into
    // one string allocates nothing once both have grown.
    int Split(qvString&& text, const char16_t* separators = nullptr);

    int GetCount() const { return m_nCount; }
    // Token i, or the empty text when i is outside 0 to count - 1. Tokens are views into the
    // object's own copy of the text: valid until the next split or the object's end.
    qvStringView GetToken(int i) const;
    // The whole text of the last split, separators included.
    const qvString& GetText() const { return m_buffer; }

private:
    int SplitBuffer(const char16_t* separators);

    qvString m_strSeparators;
    qvString m_buffer;
    std::vector<qvStringView> m_tokens;
    int m_nCount = 0;
};

}  // namespace qvx
