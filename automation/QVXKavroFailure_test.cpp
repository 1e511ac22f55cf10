// The cause of a failed connect: IQVXKavroFailure and the COM error object, which carry the same
// line. The closed port runs everywhere (under wine through the system's IErrorInfo); the login
// refusal needs the reference service (native only).
#include <gtest/gtest.h>

#include <string>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "platform/ComErrorInfo.h"
#include "platform/NetStream.h"
#ifdef QVX_ADMIND_PATH
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"
#endif

namespace qvx {
namespace {

// Holds one QVXKavro through both of its interfaces for a single test. The constructor asks for
// IQVXKavro and then IQVXKavroFailure, and the destructor releases them in the opposite order,
// skipping any pointer it never got. Copying is deleted so that each reference is released exactly
// once.
class Object {
public:
    // EXPECT is used rather than ASSERT, since a gtest ASSERT only works in a function returning
    // void. A failed call leaves its pointer null.
    Object() {
        EXPECT_EQ(CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&m_kavro)), S_OK);
        EXPECT_EQ(m_kavro->QueryInterface(IID_IQVXKavroFailure, reinterpret_cast<void**>(&m_failure)), S_OK);
    }
    ~Object() {
        if (m_failure) m_failure->Release();
        if (m_kavro) m_kavro->Release();
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Each string becomes a BSTR of its exact length, so embedded NULs reach the object. All three
    // are freed after the call, and the method result is returned unchanged for comparison with
    // 1304 or S_OK.
    HRESULT Connect(const std::u16string& host, std::uint16_t port, const std::u16string& user,
                    const std::u16string& password) {
        BSTR h = Make(host), u = Make(user), p = Make(password);
        const HRESULT hr = m_kavro->QVX_Connect(h, port, u, p);
        SysFreeString(h);
        SysFreeString(u);
        SysFreeString(p);
        return hr;
    }

    // The starting values, -1 and a null line, show when GetLastFailure writes nothing.
    struct Failure {
        LONG code = -1;
        LONG subError = -1;
        std::u16string line;
        bool nullLine = true;
    };
    // nullLine records whether the text came back null, which GetLastFailure does while the last
    // connect result is S_OK.
    Failure Last() {
        Failure f;
        BSTR text = nullptr;
        EXPECT_EQ(m_failure->GetLastFailure(&f.code, &f.subError, &text), S_OK);
        f.nullLine = text == nullptr;
        if (text != nullptr) f.line.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
        SysFreeString(text);
        return f;
    }

private:
    static BSTR Make(const std::u16string& text) {
        return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    }
    IQVXKavro* m_kavro = nullptr;
    IQVXKavroFailure* m_failure = nullptr;
};

// Listening on port 0 lets the system pick a free loopback port. The listener closes when the
// function returns, so a connect to that port is refused.
std::uint16_t ClosedPort() {
    platform::NetListener listener;
    EXPECT_EQ(listener.ListenLoopback(0), platform::NetError::None);
    return listener.Port();  // free again once the listener is gone
}

TEST(QVXKavroFailure, AClosedPortIsTheCauseOnBothChannels) {
    Object object;
    const Object::Failure none = object.Last();
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.subError, 0);
    EXPECT_TRUE(none.nullLine);

    // Clears any error object left by earlier code, so the take below sees only what the connect
    // left.
    platform::ClearComErrorInfo();
    ASSERT_EQ(object.Connect(u"127.0.0.1", ClosedPort(), u"admin", u"pw"), 1304);
    const std::u16string line =
        u"Error: 1304, Connecting to the administration service failed. Sub-Error: 3, The connection was rejected.";
    const Object::Failure failed = object.Last();
    EXPECT_EQ(failed.code, 1304);
    EXPECT_EQ(failed.subError, 3);
    EXPECT_EQ(failed.line, line);
    // The COM error object: set once, taken once.
    EXPECT_EQ(platform::TakeComErrorDescription(), std::optional<std::u16string>(line));
    EXPECT_EQ(platform::TakeComErrorDescription(), std::nullopt);
    // Asking again does not change the account of the failure.
    EXPECT_EQ(object.Last().line, line);
}

// The object is created through IQVXKavroFailure directly. Both interfaces must give the same
// IUnknown, and GetLastFailure must accept all three outputs as null.
TEST(QVXKavroFailure, AnInterfaceOfTheSameObjectThatTakesNullOutputs) {
    void* raw = nullptr;
    ASSERT_EQ(CreateQVXKavro(nullptr, IID_IQVXKavroFailure, &raw), S_OK);
    auto* failure = static_cast<IQVXKavroFailure*>(raw);
    IUnknown* fromFailure = nullptr;
    IUnknown* fromKavro = nullptr;
    IQVXKavro* kavro = nullptr;
    ASSERT_EQ(failure->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFailure)), S_OK);
    ASSERT_EQ(failure->QueryInterface(IID_IQVXKavro, reinterpret_cast<void**>(&kavro)), S_OK);
    ASSERT_EQ(kavro->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromKavro)), S_OK);
    EXPECT_EQ(fromFailure, fromKavro);  // one identity
    EXPECT_EQ(failure->GetLastFailure(nullptr, nullptr, nullptr), S_OK);
    fromFailure->Release();
    fromKavro->Release();
    kavro->Release();
    // This is zero only if every reference taken above was released once: the creation plus the
    // three QueryInterface calls.
    EXPECT_EQ(failure->Release(), 0u);
}

#ifdef QVX_ADMIND_PATH

// Runs once at static initialization, before any test. Registry writes go to a temporary store,
// and the environment variable is set only when it is not already there, since setenv's last
// argument is 0.
const bool kEnvironment = [] {
    testing::UseTemporaryRegistryStore();
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0);
    return true;
}();

// Widens byte by byte, which keeps the text only when it is ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A wrong password gives sub-error 600 with the service's text on both channels. The second
// connect opens a new session, since the failed one left none. Its success reads back code 0,
// sub-error 0 and a null line, with no COM error object left.
TEST(QVXKavroFailure, ARefusedLoginGivesTheServiceStatusAndASuccessClearsIt) {
    testing::AdmindProcess service;
    Object object;
    ASSERT_EQ(object.Connect(Wide(service.Host()), service.Port(), Wide(service.AdminUser()), u"wrong"), 1304);
    const Object::Failure refused = object.Last();
    EXPECT_EQ(refused.code, 1304);
    EXPECT_EQ(refused.subError, 600);
    EXPECT_EQ(refused.line,
              u"Error: 1304, Connecting to the administration service failed. Sub-Error: 600, The service does not "
              u"know this user name with this password.");
    EXPECT_EQ(platform::TakeComErrorDescription(), std::optional<std::u16string>(refused.line));

    ASSERT_EQ(object.Connect(Wide(service.Host()), service.Port(), Wide(service.AdminUser()),
                             Wide(service.AdminPassword())),
              S_OK);
    const Object::Failure none = object.Last();
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.subError, 0);
    EXPECT_TRUE(none.nullLine);
    EXPECT_EQ(platform::TakeComErrorDescription(), std::nullopt);
}

#endif  // QVX_ADMIND_PATH

}  // namespace
}  // namespace qvx
