/*
 * Turns a UTF-16 printf-style format and a list of packed arguments into text. Format copies plain
 * characters and turns %% into %. It parses each directive with ParseDirective, checks the next
 * argument with Accepts, and sends it to the text, character or integer routine. Each of those
 * ends in Emit, which applies the width, padding and alignment. A mismatched directive prints "%!"
 * without taking an argument, and a directive cut short by the end of the format is copied as it
 * stands.
 */
#include "foundation/qvFormat.h"

#include "platform/Text.h"

namespace qvx::format_detail {
namespace {

void Pad(qvString& out, std::size_t count, char16_t fill) { out.append(count, fill); }

// Writes body with its sign or prefix, padded as the directive asks.
void Emit(qvString& out, const Directive& directive, qvStringView prefix, qvStringView body, bool numeric) {
    // An unset width (-1) gives no padding. For width 6, prefix "-" and body "42", the padding is
    // 3: "-42   " when left-aligned, "-00042" with the zero flag, "   -42" otherwise.
    const std::size_t width = directive.width > 0 ? static_cast<std::size_t>(directive.width) : 0;
    const std::size_t length = prefix.size() + body.size();
    const std::size_t padding = width > length ? width - length : 0;
    if (directive.left) {
        out.append(prefix).append(body);
        Pad(out, padding, u' ');
    } else if (directive.zero && numeric && directive.precision < 0) {
        out.append(prefix);
        Pad(out, padding, u'0');
        out.append(body);
    } else {
        Pad(out, padding, u' ');
        out.append(prefix).append(body);
    }
}

// Digits are produced least significant first and then reversed. The do-while yields "0" for 0,
// and 24 places cover the 20 decimal digits of the largest 64-bit value. For example, 255 in base
// 16 gives "ff".
qvString Digits(std::uint64_t value, unsigned base, bool upper) {
    const char16_t* table = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
    char16_t buffer[24];
    std::size_t n = 0;
    do {
        buffer[n++] = table[value % base];
        value /= base;
    } while (value != 0);
    qvString digits;
    while (n > 0) digits.push_back(buffer[--n]);
    return digits;
}

void FormatInteger(qvString& out, const Directive& directive, const Arg& arg) {
    const bool isSigned = arg.kind == Kind::Signed;
    bool negative = false;
    std::uint64_t magnitude = 0;
    const char16_t conv = directive.conversion;
    if (conv == u'd' || conv == u'i') {
        if (isSigned && arg.i < 0) {
            negative = true;
            // Negating in unsigned arithmetic handles the most negative 64-bit value without
            // overflow.
            magnitude = 0 - static_cast<std::uint64_t>(arg.i);
        } else {
            magnitude = isSigned ? static_cast<std::uint64_t>(arg.i) : arg.u;
        }
    } else {
        // %u and %x show the bits of the argument at its own width.
        magnitude = isSigned ? static_cast<std::uint64_t>(arg.i) : arg.u;
        // Masking keeps only the argument's own bytes, so an int32 -1 prints as ffffffff rather
        // than 16 f's. Eight-byte and unsized arguments are left alone, since a 64-bit shift would
        // be undefined.
        if (arg.bytes > 0 && arg.bytes < 8) magnitude &= (std::uint64_t{1} << (arg.bytes * 8)) - 1;
    }
    const unsigned base = (conv == u'x' || conv == u'X') ? 16 : 10;
    qvString body = Digits(magnitude, base, conv == u'X');
    if (directive.precision >= 0) {
        // As in C, precision 0 with value 0 prints no digits. A larger precision pads with zeros,
        // so %.4d of 7 gives "0007".
        if (directive.precision == 0 && magnitude == 0) body.clear();
        if (body.size() < static_cast<std::size_t>(directive.precision))
            body.insert(0, static_cast<std::size_t>(directive.precision) - body.size(), u'0');
    }
    qvString prefix;
    // The minus sign wins over "+", and "+" wins over " ". The latter two apply only to %d and %i.
    if (negative) prefix = u"-";
    else if ((conv == u'd' || conv == u'i') && directive.plus) prefix = u"+";
    else if ((conv == u'd' || conv == u'i') && directive.space) prefix = u" ";
    // The # flag adds 0x or 0X only to non-zero hexadecimal values.
    if (base == 16 && directive.alternate && magnitude != 0) prefix += (conv == u'X') ? u"0X" : u"0x";
    Emit(out, directive, prefix, body, true);
}

void FormatText(qvString& out, const Directive& directive, qvStringView text) {
    // Precision cuts text to that many UTF-16 units.
    if (directive.precision >= 0 && text.size() > static_cast<std::size_t>(directive.precision))
        text = text.substr(0, static_cast<std::size_t>(directive.precision));
    Emit(out, directive, {}, text, false);
}

}  // namespace

qvString Format(qvStringView fmt, std::span<const Arg> args) {
    qvString out;
    out.reserve(fmt.size() + 16 * args.size());
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < fmt.size(); ++pos) {
        const char16_t c = fmt[pos];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        // %% is handled before parsing, so it never consumes an argument.
        if (pos + 1 < fmt.size() && fmt[pos + 1] == u'%') {
            out.push_back(u'%');
            ++pos;
            continue;
        }
        Directive directive;
        const std::size_t end = ParseDirective(fmt, pos + 1, directive);
        if (end == qvStringView::npos) {
            out.append(fmt.substr(pos));  // a directive cut off by the end of the format
            break;
        }
        // The loop's ++pos then lands just after the conversion letter.
        pos = end - 1;
        // The argument is not consumed here, so a later directive still gets it. Letters that
        // Accepts does not know also end up here, which leaves only d, i, u, x and X for the
        // default branch below.
        if (next >= args.size() || !Accepts(directive.conversion, args[next].kind)) {
            out.append(u"%!");
            continue;
        }
        const Arg& arg = args[next++];
        switch (directive.conversion) {
            case u's':
                FormatText(out, directive, arg.wide);
                break;
            case u'S':
                // %S takes wide text unchanged and converts narrow text through the ANSI code
                // page.
                if (arg.kind == Kind::WideText) {
                    FormatText(out, directive, arg.wide);
                } else {
                    FormatText(out, directive, platform::AnsiToWide(arg.narrow));
                }
                break;
            case u'c':
            case u'C': {
                // An integer given to %c is truncated to one UTF-16 unit.
                char16_t ch = arg.kind == Kind::Char ? arg.c
                              : arg.kind == Kind::Signed ? static_cast<char16_t>(arg.i)
                                                         : static_cast<char16_t>(arg.u);
                Emit(out, directive, {}, qvStringView(&ch, 1), false);
                break;
            }
            default:
                FormatInteger(out, directive, arg);
                break;
        }
    }
    return out;
}

}  // namespace qvx::format_detail
