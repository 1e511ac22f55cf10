#pragma once
// printf-style formatting over char16_t, checked at compile time.
//
//   qvFormat(u"Error: %u, %s", code, text)
//
// Conversions: %s (wide text), %S (8-bit text, read as the ANSI code page), %d %i (signed),
// %u (unsigned), %x %X (hexadecimal), %c %C (one character), %%. Flags "-", "+", " ", "#" and
// "0", a width and a precision are honoured as in C; the length modifiers h, l, ll, z and I64 are
// accepted and change nothing (every integer is printed at the width of its C++ type, and %u of
// a negative value shows its two's complement at that width, as C does).
//
// A format literal whose conversions do not match the arguments does not compile. Formats that
// only exist at run time go through qvFormatRuntime, which prints a mismatched conversion as
// "%!" rather than reading an argument that is not there.
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/qvText.h"

namespace qvx {

namespace format_detail {

enum class Kind : std::uint8_t { Signed, Unsigned, Char, WideText, NarrowText };

struct Arg {
    Kind kind;
    union {
        std::int64_t i;
        std::uint64_t u;
        char16_t c;
    };
    qvStringView wide{};
    std::string_view narrow{};
    unsigned bytes = 0;  // width of an integer argument, for %u and %x of negative values
};

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
concept WideTextLike =
    std::convertible_to<const T&, qvStringView> || std::same_as<Bare<T>, const char16_t*> ||
    std::same_as<Bare<T>, char16_t*>;
template <class T>
concept NarrowTextLike = std::convertible_to<const T&, std::string_view> && !WideTextLike<T>;
template <class T>
concept CharLike = std::same_as<Bare<T>, char16_t> || std::same_as<Bare<T>, char> ||
                   std::same_as<Bare<T>, wchar_t>;
template <class T>
concept IntegerLike = (std::integral<Bare<T>> && !CharLike<T> && !std::same_as<Bare<T>, bool>) ||
                      std::is_enum_v<Bare<T>>;

template <class T>
constexpr Kind KindOf() {
    if constexpr (WideTextLike<T>) {
        return Kind::WideText;
    } else if constexpr (NarrowTextLike<T>) {
        return Kind::NarrowText;
    } else if constexpr (CharLike<T>) {
        return Kind::Char;
    } else if constexpr (std::is_enum_v<Bare<T>>) {
        return std::is_signed_v<std::underlying_type_t<Bare<T>>> ? Kind::Signed : Kind::Unsigned;
    } else {
        static_assert(IntegerLike<T>, "qvFormat: unsupported argument type");
        return std::is_signed_v<Bare<T>> ? Kind::Signed : Kind::Unsigned;
    }
}

template <class T, bool = std::is_enum_v<T>>
struct IntegerOf { using type = T; };
template <class T>
struct IntegerOf<T, true> { using type = std::underlying_type_t<T>; };

template <class T>
Arg MakeArg(const T& value) {
    Arg a{};
    a.kind = KindOf<T>();
    if constexpr (WideTextLike<T>) {
        if constexpr (std::is_pointer_v<Bare<T>>) {
            a.wide = value ? qvStringView{value} : qvStringView{u"(null)"};
        } else {
            a.wide = qvStringView{value};
        }
    } else if constexpr (NarrowTextLike<T>) {
        if constexpr (std::is_pointer_v<Bare<T>>) {
            a.narrow = value ? std::string_view{value} : std::string_view{"(null)"};
        } else {
            a.narrow = std::string_view{value};
        }
    } else if constexpr (CharLike<T>) {
        a.c = static_cast<char16_t>(value);
    } else {
        using U = typename IntegerOf<T>::type;
        a.bytes = sizeof(U);
        if constexpr (std::is_signed_v<U>) {
            a.i = static_cast<std::int64_t>(static_cast<U>(value));
        } else {
            a.u = static_cast<std::uint64_t>(static_cast<U>(value));
        }
    }
    return a;
}

// Which argument kinds a conversion letter accepts.
constexpr bool Accepts(char16_t conversion, Kind kind) {
    switch (conversion) {
        case u's': return kind == Kind::WideText;
        case u'S': return kind == Kind::NarrowText || kind == Kind::WideText;
        case u'd': case u'i': case u'u': case u'x': case u'X':
            return kind == Kind::Signed || kind == Kind::Unsigned;
        case u'c': case u'C':
            return kind == Kind::Char || kind == Kind::Signed || kind == Kind::Unsigned;
        default: return false;
    }
}

// Walks a format and reports each conversion letter in turn; returns false on a malformed
// directive. Shared by the compile-time check and the run-time formatter.
struct Directive {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = -1, precision = -1;
    char16_t conversion = 0;
};

constexpr std::size_t ParseDirective(qvStringView fmt, std::size_t pos, Directive& directive) {
    // pos is just after '%'; returns the position after the conversion letter, or npos.
    auto n = fmt.size();
    for (; pos < n; ++pos) {
        char16_t c = fmt[pos];
        if (c == u'-') directive.left = true;
        else if (c == u'+') directive.plus = true;
        else if (c == u' ') directive.space = true;
        else if (c == u'#') directive.alternate = true;
        else if (c == u'0') directive.zero = true;
        else break;
    }
    auto digits = [&](int& out) {
        if (pos < n && fmt[pos] >= u'0' && fmt[pos] <= u'9') {
            out = 0;
            while (pos < n && fmt[pos] >= u'0' && fmt[pos] <= u'9' && out < 100000)
                out = out * 10 + (fmt[pos++] - u'0');
        }
    };
    digits(directive.width);
    if (pos < n && fmt[pos] == u'.') {
        ++pos;
        directive.precision = 0;
        digits(directive.precision);
    }
    if (pos + 2 < n && fmt[pos] == u'I' && fmt[pos + 1] == u'6' && fmt[pos + 2] == u'4') pos += 3;
    while (pos < n && (fmt[pos] == u'h' || fmt[pos] == u'l' || fmt[pos] == u'z')) ++pos;
    if (pos >= n) return qvStringView::npos;
    directive.conversion = fmt[pos];
    return pos + 1;
}

template <class... Args>
consteval bool Check(qvStringView fmt) {
    constexpr Kind kinds[] = {KindOf<Args>()..., Kind::Signed};
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < fmt.size(); ++pos) {
        if (fmt[pos] != u'%') continue;
        if (pos + 1 < fmt.size() && fmt[pos + 1] == u'%') {
            ++pos;
            continue;
        }
        Directive directive;
        auto end = ParseDirective(fmt, pos + 1, directive);
        if (end == qvStringView::npos) return false;
        if (next >= sizeof...(Args) || !Accepts(directive.conversion, kinds[next])) return false;
        ++next;
        pos = end - 1;
    }
    return next == sizeof...(Args);
}

qvString Format(qvStringView fmt, std::span<const Arg> args);

}  // namespace format_detail

// A format literal checked against the argument types at compile time.
template <class... Args>
struct qvFormatString {
    template <class S>
        requires std::convertible_to<const S&, qvStringView>
    consteval qvFormatString(const S& literal) : text(literal) {
        if (!format_detail::Check<Args...>(text)) throw "format string does not match its arguments";
    }
    qvStringView text;
};

template <class... Args>
qvString qvFormat(qvFormatString<std::type_identity_t<Args>...> fmt, const Args&... args) {
    const format_detail::Arg packed[] = {format_detail::MakeArg(args)..., format_detail::Arg{}};
    return format_detail::Format(fmt.text, std::span(packed, sizeof...(Args)));
}

// For formats that are only known at run time. A conversion without a matching argument prints
// "%!" and consumes nothing.
template <class... Args>
qvString qvFormatRuntime(qvStringView fmt, const Args&... args) {
    const format_detail::Arg packed[] = {format_detail::MakeArg(args)..., format_detail::Arg{}};
    return format_detail::Format(fmt, std::span(packed, sizeof...(Args)));
}

}  // namespace qvx
