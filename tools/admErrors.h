#pragma once
// The failures that end a qvxadm command; main turns them into a message and an exit status.
#include <stdexcept>
#include <string>

namespace qvx::adm {

// A method of the automation object failed: its result code and the object's text for it.
class admMethodError : public std::runtime_error {
public:
    admMethodError(std::string method, long code, std::string text)
        : std::runtime_error(method + " failed: " + text),
          m_method(std::move(method)),
          m_code(code),
          m_text(std::move(text)) {}
    const std::string& Method() const { return m_method; }
    long Code() const { return m_code; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_method;
    long m_code;
    std::string m_text;
};

// The command line or an input file is not acceptable.
class admUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qvx::adm
