/*
 * Parses registration scripts in three passes run by Parse: Reader::Replace substitutes the %NAME%
 * references, Tokenize splits the result into plain and quoted words, and ReadRoots builds the
 * tree of Root, Key and Value records by recursive descent. Any pass can fail through
 * Reader::Fail, which writes the line and the message into the script's error text. RegisterOps
 * and UnregisterOps then walk the stored tree depth first, turning each key into qvxRegOp records
 * whose paths join the key names with backslashes.
 */
#include "automation/qvxRegScript.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

namespace qvx {
namespace {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegDword = 4;

struct Token {
    qvString text;
    bool bQuoted = false;
    std::size_t line = 1;
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// The deepest nesting of keys a script may have (the registry itself allows 512 levels; our
// scripts use five).
constexpr std::size_t kMaxKeyDepth = 64;

std::u16string LineText(std::size_t line) {
    const std::string number = std::to_string(line);
    qvString text = u"line ";
    text.append(number.begin(), number.end());
    text += u": ";
    return text;
}

// Decimal, or hexadecimal after "0x"; the whole text, no more than 32 bits.
std::optional<std::uint32_t> ParseNumber(qvStringView text) {
    // "0x1F" gives 31 and "017" gives 17; "0x" alone stays decimal and fails on the x, and an
    // empty text fails.
    unsigned base = 10;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t c : text) {
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        if (digit >= base) return std::nullopt;
        // value is at most 0xFFFFFFFF before this step, so the 64-bit product cannot overflow, and
        // the next check catches any result above 32 bits, e.g. 4294967296.
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<qvxRegScriptRoot> RootNamed(qvStringView name) {
    // Short and long names are accepted without regard to case; any other root, such as
    // HKEY_USERS, is refused.
    if (EqualsNoCase(name, u"HKCR") || EqualsNoCase(name, u"HKEY_CLASSES_ROOT"))
        return qvxRegScriptRoot::ClassesRoot;
    if (EqualsNoCase(name, u"HKLM") || EqualsNoCase(name, u"HKEY_LOCAL_MACHINE"))
        return qvxRegScriptRoot::LocalMachine;
    if (EqualsNoCase(name, u"HKCU") || EqualsNoCase(name, u"HKEY_CURRENT_USER"))
        return qvxRegScriptRoot::CurrentUser;
    return std::nullopt;
}

qvString JoinPath(const qvString& parent, const qvString& name) {
    // Keys directly below a root get an empty parent, so their path is just the name; CLSID and
    // {X} give CLSID\{X}.
    if (parent.empty()) return name;
    qvString path = parent;
    path += u'\\';
    path += name;
    return path;
}

}  // namespace

// Replaces the references, splits the text into words and reads the key tree from them.
class qvxRegScript::Reader {
public:
    // The error text is the owning script's, so Fail writes straight into it.
    explicit Reader(qvString& error) : m_error(error) {}

    bool Replace(qvStringView script, const qvxRegReplacements& replacements, qvString& out) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < script.size(); ++i) {
            const char16_t c = script[i];
            // Lines are counted only outside references, since line breaks between the two '%' are
            // skipped by the jump below.
            if (c == u'\n') ++line;
            if (c != u'%') {
                out.push_back(c);
                continue;
            }
            const std::size_t end = script.find(u'%', i + 1);
            if (end == qvStringView::npos) return Fail(line, {u"'%' without its closing '%'"});
            const qvStringView name = script.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out.push_back(u'%');
            } else {
                const qvString* value = nullptr;
                for (const auto& [key, text] : replacements)
                    if (EqualsNoCase(key, name)) {
                        value = &text;
                        break;
                    }
                if (value == nullptr)
                    return Fail(line, {u"no replacement for %", name, u"%"});
                out += *value;
            }
            // Continues after the closing '%', e.g. "a%Module%b" with Module = p gives "apb".
            i = end;
        }
        return true;
    }

    bool Tokenize(qvStringView text) {
        std::size_t line = 1;
        std::size_t i = 0;
        while (i < text.size()) {
            if (IsSpace(text[i])) {
                if (text[i] == u'\n') ++line;
                ++i;
                continue;
            }
            Token token;
            // A token keeps the line where it starts, even when quoted text runs over several
            // lines.
            token.line = line;
            if (text[i] == u'\'') {
                token.bQuoted = true;
                for (++i;; ++i) {
                    if (i >= text.size()) return Fail(line, {u"quoted text without its end"});
                    if (text[i] == u'\'') {
                        // A doubled quote inside quoted text stands for one quote and does not end
                        // the word, e.g. 'it''s' reads as it's.
                        if (i + 1 < text.size() && text[i + 1] == u'\'') {
                            token.text.push_back(u'\'');
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == u'\n') ++line;
                    token.text.push_back(text[i]);
                }
            } else {
                // An unquoted word also ends at a quote, so s'text' gives the word s followed by
                // the quoted word text.
                while (i < text.size() && !IsSpace(text[i]) && text[i] != u'\'')
                    token.text.push_back(text[i++]);
            }
            m_tokens.push_back(std::move(token));
        }
        return true;
    }

    bool ReadRoots(std::vector<Root>& roots) {
        while (!AtEnd()) {
            const Token& name = Next();
            // Quoting makes any word a plain name, so a quoted root name is refused.
            const auto root = name.bQuoted ? std::nullopt : RootNamed(name.text);
            if (!root) return Fail(name.line, {u"unknown root key '", name.text, u"'"});
            if (!Expect(u"{")) return false;
            Root block{*root, {}};
            while (!PeekIs(u"}")) {
                if (AtEnd()) return Fail(LastLine(), {u"'}' expected"});
                // Named values belong to keys, so val directly inside a root block is an error.
                if (PeekIs(u"val")) return Fail(Peek().line, {u"a value needs a key"});
                Key key;
                if (!ReadKey(key, 1)) return false;
                block.keys.push_back(std::move(key));
            }
            Next();
            roots.push_back(std::move(block));
        }
        return true;
    }

private:
    // `depth` counts the keys from the root's first level (1). Deeper nesting than any
    // registration needs is refused, so neither reading nor the operations made from the keys
    // recurse without limit.
    bool ReadKey(Key& key, std::size_t depth) {
        if (depth > kMaxKeyDepth)
            return Fail(AtEnd() ? LastLine() : Peek().line, {u"keys nested more than 64 deep"});
        for (;;) {
            // Both markers may appear, in any order and repeated; a key actually named NoRemove
            // must be quoted, since PeekIs ignores quoted words.
            if (PeekIs(u"NoRemove")) {
                key.bNoRemove = true;
            } else if (PeekIs(u"ForceRemove")) {
                key.bForceRemove = true;
            } else {
                break;
            }
            Next();
        }
        if (!ReadName(key.name, u"key name")) return false;
        if (PeekIs(u"=")) {
            Next();
            key.bHasDefault = true;
            // The default value keeps an empty name, which the operations treat as the key's
            // default.
            if (!ReadValue(key.defaultValue)) return false;
        }
        if (!PeekIs(u"{")) return true;
        Next();
        while (!PeekIs(u"}")) {
            if (AtEnd()) return Fail(LastLine(), {u"'}' expected"});
            // Inside a block an unquoted val starts a named value; any other word starts a subkey
            // one level deeper.
            if (PeekIs(u"val")) {
                Next();
                Value value;
                if (!ReadName(value.name, u"value name")) return false;
                if (!Expect(u"=")) return false;
                if (!ReadValue(value)) return false;
                key.values.push_back(std::move(value));
                continue;
            }
            Key subkey;
            if (!ReadKey(subkey, depth + 1)) return false;
            key.subkeys.push_back(std::move(subkey));
        }
        Next();
        return true;
    }

    // A key or value name: a quoted text, or a word that is not one of the signs.
    bool ReadName(qvString& name, qvStringView what) {
        if (AtEnd()) return Fail(LastLine(), {what, u" expected"});
        const Token& token = Next();
        if (!token.bQuoted && (token.text == u"{" || token.text == u"}" || token.text == u"="))
            return Fail(token.line, {what, u" expected before '", token.text, u"'"});
        if (token.text.empty()) return Fail(token.line, {u"empty ", what});
        // Backslashes are refused because JoinPath uses them as separators, so such a name would
        // mean a different path.
        if (token.text.find(u'\\') != qvString::npos)
            return Fail(token.line, {what, u" with '\\': ", token.text});
        name = token.text;
        return true;
    }

    // "s text" or "d number".
    bool ReadValue(Value& value) {
        if (AtEnd()) return Fail(LastLine(), {u"value type expected"});
        const Token& type = Next();
        if (AtEnd()) return Fail(type.line, {u"value expected"});
        const Token& data = Next();
        // The data may be quoted or not, but an unquoted brace or '=' means the value itself is
        // missing.
        if (!data.bQuoted && (data.text == u"{" || data.text == u"}" || data.text == u"="))
            return Fail(data.line, {u"value expected before '", data.text, u"'"});
        // The type word must be an unquoted s or d, in either case; e.g. d '0x10' stores 16 as
        // REG_DWORD.
        if (!type.bQuoted && EqualsNoCase(type.text, u"s")) {
            value.type = kRegSz;
            value.text = data.text;
            return true;
        }
        if (!type.bQuoted && EqualsNoCase(type.text, u"d")) {
            const auto number = ParseNumber(data.text);
            if (!number) return Fail(data.line, {u"not a number: ", data.text});
            value.type = kRegDword;
            value.number = *number;
            return true;
        }
        return Fail(type.line, {u"unknown value type '", type.text, u"'"});
    }

    bool Expect(qvStringView sign) {
        if (AtEnd()) return Fail(LastLine(), {u"'", sign, u"' expected"});
        const Token& token = Next();
        if (token.bQuoted || token.text != sign)
            return Fail(token.line, {u"'", sign, u"' expected, not '", token.text, u"'"});
        return true;
    }

    // Whether the next word is the unquoted keyword or sign `word` (keywords without regard to
    // case).
    bool PeekIs(qvStringView word) const {
        return !AtEnd() && !Peek().bQuoted && EqualsNoCase(Peek().text, word);
    }
    bool AtEnd() const { return m_next >= m_tokens.size(); }
    // Peek and Next require that AtEnd() be false.
    const Token& Peek() const { return m_tokens[m_next]; }
    const Token& Next() { return m_tokens[m_next++]; }
    // Used for errors at the end of input: the line of the last word, or 1 when there is none.
    std::size_t LastLine() const { return m_tokens.empty() ? 1 : m_tokens.back().line; }

    // The error text: the line, then the parts.
    bool Fail(std::size_t line, std::initializer_list<qvStringView> parts) {
        // Overwrites any earlier text and returns false, so callers can end with return Fail(...).
        m_error = LineText(line);
        for (qvStringView part : parts) m_error += part;
        return false;
    }

    qvString& m_error;
    std::vector<Token> m_tokens;
    std::size_t m_next = 0;
};

bool qvxRegScript::Parse(qvStringView script, const qvxRegReplacements& replacements) {
    m_roots.clear();
    m_strError.clear();
    Reader reader(m_strError);
    qvString text;
    std::vector<Root> roots;
    // The passes stop at the first failure; the tree is moved in only on success, so the
    // operations stay empty after an error.
    if (!reader.Replace(script, replacements, text) || !reader.Tokenize(text) ||
        !reader.ReadRoots(roots))
        return false;
    m_roots = std::move(roots);
    return true;
}

void qvxRegScript::AddRegister(std::vector<qvxRegOp>& ops, qvxRegScriptRoot root,
                               const qvString& parent, const Key& key) const {
    const qvString path = JoinPath(parent, key.name);
    // DeleteTree comes before CreateKey, so a ForceRemove key is rebuilt without leftovers from
    // earlier registrations.
    if (key.bForceRemove) ops.push_back(qvxRegOp::Key(qvxRegOp::Kind::DeleteTree, root, path));
    ops.push_back(qvxRegOp::Key(qvxRegOp::Kind::CreateKey, root, path));
    auto set = [&](const Value& value) {
        ops.push_back({qvxRegOp::Kind::SetValue, root, path, value.name, value.type, value.text,
                       value.number});
    };
    // The default value comes first, then the named values, then the subkeys depth first: e.g.
    // ForceRemove {X} = s 'C' { InprocServer32 = s 'p' } below CLSID gives DeleteTree, CreateKey
    // and SetValue for CLSID\{X}, then CreateKey and SetValue for CLSID\{X}\InprocServer32.
    if (key.bHasDefault) set(key.defaultValue);
    for (const Value& value : key.values) set(value);
    for (const Key& subkey : key.subkeys) AddRegister(ops, root, path, subkey);
}

void qvxRegScript::AddUnregister(std::vector<qvxRegOp>& ops, qvxRegScriptRoot root,
                                 const qvString& parent, const Key& key) const {
    const qvString path = JoinPath(parent, key.name);
    // A removable key goes as one DeleteTree, which covers its subkeys and values, so nothing
    // below it is visited.
    if (!key.bNoRemove) {
        ops.push_back(qvxRegOp::Key(qvxRegOp::Kind::DeleteTree, root, path));
        return;
    }
    // A NoRemove key's default value is never deleted; only its subkeys and named values are.
    for (const Key& subkey : key.subkeys) AddUnregister(ops, root, path, subkey);
    for (const Value& value : key.values)
        ops.push_back(qvxRegOp::Key(qvxRegOp::Kind::DeleteValue, root, path, value.name));
}

std::vector<qvxRegOp> qvxRegScript::RegisterOps() const {
    std::vector<qvxRegOp> ops;
    for (const Root& block : m_roots)
        for (const Key& key : block.keys) AddRegister(ops, block.root, {}, key);
    return ops;
}

std::vector<qvxRegOp> qvxRegScript::UnregisterOps() const {
    std::vector<qvxRegOp> ops;
    for (const Root& block : m_roots)
        for (const Key& key : block.keys) AddUnregister(ops, block.root, {}, key);
    return ops;
}

// Doubles each single quote, e.g. it's becomes it''s, which Tokenize reads back as it's.
qvString qvxRegScript::Quote(qvStringView text) {
    qvString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c);
        if (c == u'\'') out.push_back(u'\'');
    }
    return out;
}

}  // namespace qvx
