// The command client's calls that fetch whole settings lists: a server's, a group's and a
// user's (with the user's groups).
#include "foundation/qvDebugTrace.h"
#include "foundation/qvFormat.h"
#include "foundation/qvXMLParser.h"
#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "transport/pwApi.h"

namespace qvx {
namespace {

// Reads field 0 of the last reply into `list` as its XML form under `tag`. A field that does not
// parse or lacks the element would leave the list as it was and pass for success: it is an error
// (1180) instead.
bool ReadField0(pwApi& api, qvBaseParamList& list, qvStringView tag) {
    qvXMLParser parser;
    if (parser.Parse(api.GetField(0)) != 0) {
        api.QVCopyError(parser);
        return false;
    }
    qvXMLElement* root = parser.FindElement(tag);
    if (root == nullptr) {
        api.QVSetError(QVERR_XML_PARSE, 0, qvFormat(u"The reply holds no %s element", tag));
        return false;
    }
    if (list.SetXMLElement(*root, tag) != 0) {
        api.QVCopyError(list);
        return false;
    }
    return true;
}

bool LoadField0(pwApi& api, qvBaseParamList& list, qvStringView tag) {
    if (!ReadField0(api, list, tag)) return false;
    list.OnLoaded();
    return true;
}

}  // namespace

bool pwApi::GetServerConfig(fxServerParams& params) {
    return qvGuarded([&] { return Execute(u"SVR", u"GCFG", u"") && LoadField0(*this, params, u"fxServerParams"); },
                     [] { return false; });
}

bool pwApi::GetGroupConfig(const char16_t* name, fxGroupParams& params) {
    return qvGuarded(
        [&] {
            return Execute(u"GRP", u"GCFG", name ? name : u"") && LoadField0(*this, params, fxGroupParams::kTag);
        },
        [] { return false; });
}

bool pwApi::GetGroupConfigById(std::uint32_t number, fxGroupParams& params) {
    return qvGuarded(
        [&] {
            return Execute(u"GRP", u"GCFG", qvFormat(u"\t%u\t", number)) &&
                   LoadField0(*this, params, fxGroupParams::kTag);
        },
        [] { return false; });
}

bool pwApi::GetUserConfig(const char16_t* name, fxUserParams& params) {
    return qvGuarded(
        [&] {
            if (!Execute(u"USR", u"GCFG", name ? name : u"") || !ReadField0(*this, params, fxUserParams::kTag))
                return false;
            // The groups come from the service, not from the local source OnLoaded would use.
            params.BuildParentChain([this](std::uint32_t groupId, fxGroupParams& group) {
                if (GetGroupConfigById(groupId, group)) return true;
                // Left out of the chain; the next group is fetched with a clean slate.
                QVLog2(u"pwApi::GetUserConfig() group %u left out: %s", groupId, QVGetErrorText());
                QVSetError(0, 0);
                return false;
            });
            return true;
        },
        [] { return false; });
}

}  // namespace qvx
