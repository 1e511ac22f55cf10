// A few of a user's own keys straight from the reply that carries all of its settings.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "adminapi/saParams.h"
#include "adminapi/saSupport.h"
#include "foundation/qvuSkinnyWide.h"
#include "parambase/qvBaseParam.h"
#include "params/fxUserParams.h"
#include "platform/XmlTokenizer.h"

using namespace qvx;

namespace {

constexpr std::string_view kUserTag = "fxUserParams";
// The sections embedded in a settings document (see params/fxServerForms.h).
constexpr std::string_view kAuthTag = "FXUA";
constexpr std::string_view kSharedTag = "FXShared";
constexpr std::string_view kClusterTag = "FXCluster";

// The wide reply goes to the tokenizer in pieces of this many characters: the own keys come
// first in a user's settings, so most of the reply is never converted or read.
constexpr std::size_t kPieceChars = 4096;

// Thrown by the picker to stop the tokenizer once every wanted key has been read.
struct AllKeysRead {};

bool SameNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return fold(x) == fold(y);
    });
}

// Picks the text of the wanted own keys as the settings set reads them from the document. The
// root is the first element named fxUserParams. A key's value is the direct text of the first
// element of its name (ASCII case ignored) in the subtree of the root's first shared section
// ("FXShared"), or else of the first one in the root's subtree outside the embedded sections
// (FXUA, FXShared, FXCluster).
//
// A list writes its own keys twice from one map, before the shared section and again inside it,
// so in a reply a list wrote both copies are the same: the reading stops once each key has one
// (most of a user's reply is its shared section, which then goes unread). Only a reply whose
// copies differ, which no list writes, reads otherwise than the whole set would.
class OwnKeyPicker final : public platform::XmlReceiver {
public:
    explicit OwnKeyPicker(const std::vector<std::string>& wanted) : m_wanted(wanted), m_keys(wanted.size()) {}

    void OnStartElement(std::string_view name, std::span<const char* const>) override {
        if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
        ++m_depth;
        if (m_rootDepth == 0) {
            if (!m_rootDone && SameNoCase(name, kUserTag)) m_rootDepth = m_depth;
            return;
        }
        if (m_sharedDepth == 0 && !m_sharedDone && SameNoCase(name, kSharedTag)) {
            m_sharedDepth = m_depth;
            if (m_sectionDepth == 0) m_sectionDepth = m_depth;
            return;
        }
        const bool inShared = m_sharedDepth != 0;
        if (!inShared && m_sectionDepth != 0) return;
        if (!inShared && IsSection(name)) {
            m_sectionDepth = m_depth;
            return;
        }
        for (std::size_t i = 0; i < m_wanted.size(); ++i) {
            Text& text = inShared ? m_keys[i].shared : m_keys[i].outside;
            if (text.found || !SameNoCase(name, m_wanted[i])) continue;
            text.found = true;
            m_open.push_back({m_depth, &text});
        }
    }

    void OnEndElement() override {
        while (!m_open.empty() && m_open.back().depth == m_depth) m_open.pop_back();
        if (m_depth == m_sharedDepth) {
            m_sharedDepth = 0;
            m_sharedDone = true;
        }
        if (m_depth == m_sectionDepth) m_sectionDepth = 0;
        if (m_depth == m_rootDepth) {
            m_rootDepth = 0;
            m_rootDone = true;
        }
        --m_depth;
        if (m_open.empty() && std::all_of(m_keys.begin(), m_keys.end(), [](const Key& key) {
                return key.shared.found || key.outside.found;
            })) {
            m_complete = true;
            throw AllKeysRead{};
        }
    }

    void OnCharacterData(std::string_view data) override {
        // Only an element's own text counts, not that of an element inside it.
        for (auto it = m_open.rbegin(); it != m_open.rend() && it->depth == m_depth; ++it) it->text->bytes += data;
    }

    bool HasRoot() const { return m_rootDone || m_rootDepth != 0; }
    // Every wanted key was read and the rest of the reply left unread.
    bool Complete() const { return m_complete; }
    // The value's bytes, or null when the document has none for the key.
    const std::string* Value(std::size_t key) const {
        if (m_keys[key].shared.found) return &m_keys[key].shared.bytes;
        if (m_keys[key].outside.found) return &m_keys[key].outside.bytes;
        return nullptr;
    }

private:
    static bool IsSection(std::string_view name) {
        return SameNoCase(name, kAuthTag) || SameNoCase(name, kSharedTag) || SameNoCase(name, kClusterTag);
    }

    struct Text {
        bool found = false;
        std::string bytes;
    };
    struct Key {
        Text outside;
        Text shared;
    };
    struct Open {
        int depth;
        Text* text;
    };
    const std::vector<std::string>& m_wanted;
    std::vector<Key> m_keys;
    std::vector<Open> m_open;  // the wanted elements open now, innermost last
    int m_depth = 0;
    int m_rootDepth = 0;     // 0 while outside the root
    int m_sectionDepth = 0;  // the outermost section open, 0 while outside sections
    int m_sharedDepth = 0;   // 0 while outside the first shared section
    bool m_rootDone = false;
    bool m_sharedDone = false;
    bool m_complete = false;
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Tokenizes the wide text as the document reader does (8-bit by the ANSI code page, in pieces)
// until the picker has all it wants; false when the part read is not well-formed (text after the
// document's element aside).
bool Tokenize(qvStringView text, OwnKeyPicker& picker) {
    platform::XmlTokenizer tokenizer(picker);
    std::string bytes;
    bool going = true;
    do {
        std::size_t piece = std::min(text.size(), kPieceChars);
        if (piece < text.size() && piece > 1 && IsHighSurrogate(text[piece - 1])) --piece;
        bytes = WideToAnsi(text.substr(0, piece));
        text.remove_prefix(piece);
        going = tokenizer.Feed(bytes, text.empty());
    } while (going && !text.empty());
    if (picker.Complete()) return true;
    const int code = tokenizer.Result().code;
    return code == platform::kXmlErrorNone || code == platform::kXmlErrorJunkAfterDocElement;
}

}  // namespace

saResult saUserReadOwnKeys(saHandle handle, const saChar* server, const saChar* user, const saChar* const* keys,
                           fxUserParams* set) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = nullptr;
        if (const saResult result = saEnterServer(handle, server, session); result != SA_OK) return result;
        if (user == nullptr || set == nullptr || keys == nullptr) return SA_E_ARGUMENT;
        const std::span<const qvString> own = fxUserParams::KeyNames();
        std::vector<qvString> names;
        std::vector<std::string> wanted;
        for (const saChar* const* key = keys; *key != nullptr; ++key) {
            const auto known = std::find_if(own.begin(), own.end(),
                                            [&](const qvString& name) { return EqualsNoCase(name, saIn(*key)); });
            if (known == own.end()) return SA_E_ARGUMENT;
            names.push_back(*known);
            wanted.push_back(WideToUTF8(*known));
        }
        if (!session->Execute(u"USR", u"GCFG", saIn(user))) return saFailed(*session, SA_E_COMMAND);
        OwnKeyPicker picker(wanted);
        if (!Tokenize(session->GetField(0), picker) || !picker.HasRoot()) return saFailed(*session, SA_E_COMMAND);
        qvString text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string* bytes = picker.Value(i);
            if (bytes == nullptr) continue;
            // One character per byte, as the document reader keeps texts.
            text.assign(bytes->size(), u'\0');
            std::transform(bytes->begin(), bytes->end(), text.begin(),
                           [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
            set->SetValue(names[i], qvDecodeParamText(text));
        }
        return SA_OK;
    });
}
