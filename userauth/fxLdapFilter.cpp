/*
 * Builds LDAP filter strings as UTF-16 text. Outside values go through fxLdapEscape, or through
 * fxLdapEscapeBytes for ids parsed as a GUID or SID. Settings lists are split by Values and turned
 * by OrClause into a single clause or an OR of clauses, escaped or left as written depending on
 * the caller.
 */
#include "userauth/fxLdapFilter.h"

#include "foundation/qvFormat.h"
#include "userauth/fxLdapIds.h"

namespace qvx {
namespace {

// The values of a list separated by ";" and "|"; empty ones are dropped.
std::vector<qvStringView> Values(qvStringView list) {
    std::vector<qvStringView> values;
    std::size_t start = 0;
    // The <= lets the piece after a final separator be examined, and empty pieces are skipped, so
    // "a;;b|" gives "a" and "b".
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(u";|", start);
        if (end == qvStringView::npos) end = list.size();
        if (end > start) values.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return values;
}

template <class Value>
qvString OrClause(qvStringView attribute, qvStringView list, Value value) {
    const auto values = Values(list);
    if (values.empty()) return {};
    qvString clause;
    // One value gives "(attr=a)", and two give "(|(attr=a)(attr=b))"; a single clause gets no OR
    // wrapper.
    if (values.size() > 1) clause += u"(|";
    for (qvStringView v : values) {
        clause += u'(';
        clause += attribute;
        clause += u'=';
        clause += value(v);
        clause += u')';
    }
    if (values.size() > 1) clause += u')';
    return clause;
}

}  // namespace

qvString fxLdapEscape(qvStringView value) {
    qvString out;
    out.reserve(value.size());
    for (char16_t c : value) {
        switch (c) {
            case u'*': out += u"\\2a"; break;
            case u'(': out += u"\\28"; break;
            case u')': out += u"\\29"; break;
            case u'\\': out += u"\\5c"; break;
            case u'\0': out += u"\\00"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

qvString fxLdapEscapeBytes(std::string_view bytes) {
    qvString out;
    out.reserve(bytes.size() * 3);
    // Each byte is taken as unsigned before formatting, so the byte 0xE9 is written as "\e9"
    // rather than as a sign-extended value.
    for (char b : bytes) out += qvFormat(u"\\%02.2x", static_cast<unsigned>(static_cast<unsigned char>(b)));
    return out;
}

qvString fxLdapEquals(qvStringView attribute, qvStringView value) {
    qvString clause(u"(");
    clause += attribute;
    clause += u'=';
    clause += fxLdapEscape(value);
    clause += u')';
    return clause;
}

qvString fxLdapIdEquals(qvStringView attribute, qvStringView nativeId) {
    qvString clause(u"(");
    clause += attribute;
    clause += u'=';
    clause += fxLdapIdValue(nativeId);
    clause += u')';
    return clause;
}

namespace {
qvString Joined(qvStringView head, std::initializer_list<qvStringView> clauses) {
    qvString out(head);
    for (qvStringView clause : clauses) out += clause;
    // Clauses are joined unchanged, so an empty one adds nothing: fxLdapAnd({"(a=1)", ""}) gives
    // "(&(a=1))".
    out += u')';
    return out;
}
}  // namespace

qvString fxLdapAnd(std::initializer_list<qvStringView> clauses) { return Joined(u"(&", clauses); }
qvString fxLdapOr(std::initializer_list<qvStringView> clauses) { return Joined(u"(|", clauses); }

qvString fxLdapIdValue(qvStringView nativeId) {
    // The GUID parse is tried only for text containing a brace. Other text is tried as a SID and,
    // failing both, is escaped as plain text.
    if (nativeId.find(u'{') != qvStringView::npos)
        if (auto bytes = fxGuidBytes(nativeId)) return fxLdapEscapeBytes(*bytes);
    if (auto bytes = fxSidBytes(nativeId)) return fxLdapEscapeBytes(*bytes);
    return fxLdapEscape(nativeId);
}

qvString fxLdapSettingsClause(qvStringView attribute, qvStringView values) {
    return OrClause(attribute, values, [](qvStringView v) { return qvString(v); });
}

qvString fxLdapClassClause(qvStringView classes) {
    qvString clause = fxLdapSettingsClause(u"objectClass", classes);
    // An empty class setting yields the presence filter "(objectClass=*)", so the caller always
    // gets a clause.
    return clause.empty() ? qvString(u"(objectClass=*)") : clause;
}

qvString fxLdapCategoryClause(qvStringView categories) {
    // Exactly "*" gives an empty clause, which adds nothing when passed to fxLdapAnd.
    if (categories == u"*") return {};
    return fxLdapSettingsClause(u"objectCategory", categories);
}

qvString fxLdapValuesClause(qvStringView attribute, qvStringView values) {
    return OrClause(attribute, values, [](qvStringView v) { return fxLdapEscape(v); });
}

std::vector<qvString> fxLdapBaseDNs(qvStringView list) {
    std::vector<qvString> dns;
    std::size_t start = 0;
    // Unlike Values, only ";" separates here, so a "|" stays inside a DN: "dn1;;dn2;" gives dn1
    // and dn2.
    while (start < list.size()) {
        std::size_t end = list.find(u';', start);
        if (end == qvStringView::npos) end = list.size();
        if (end > start) dns.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return dns;
}

}  // namespace qvx
