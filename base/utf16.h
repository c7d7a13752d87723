// SPDX-License-Identifier: MIT
#pragma once
// The program keeps text as UTF-8, Windows takes it as UTF-16 (wchar_t).
// Written out here rather than with the system's converters: before Vista
// these neither refuse malformed input nor say where it is.

#include <cstddef>
#include <string>

namespace quendel {

/// Which UTF-8 sequences decode_utf8 takes.
enum class Utf8Reading {
    Valid,       ///< a code point's shortest form, to U+10FFFF, no surrogate
    Surrogates,  ///< those, and a UTF-16 surrogate written as three bytes
    AnyLead,     ///< any lead byte's pattern with its continuation bytes, overlong or past U+10FFFF too
};

/// Decodes the sequence at text[at], moving `at` past it; -1 for a malformed
/// one (at then moves by one byte).
inline long decode_utf8(const std::string& text, std::size_t& at, Utf8Reading reading) {
    const bool any = reading == Utf8Reading::AnyLead;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(i < text.size() ? text[i] : 0); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    long code = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= (any ? 0xC0 : 0xC2) && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED && reading == Utf8Reading::Valid) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= (any ? 0xF7 : 0xF4)) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++at;
        return -1;
    }
    if (any) {
        low = 0x80;
        high = 0xBF;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        ++at;
        return -1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || (byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return -1;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return code;
}

#ifdef _WIN32

static_assert(sizeof(wchar_t) == 2, "for Windows, where wchar_t holds UTF-16");

namespace utf16_detail {

inline void encode(long code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

inline void append_wide(long code, std::wstring& out) {
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
    } else {
        out += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
}

}  // namespace utf16_detail

/// A name for the system: false when `text` is not valid UTF-8 or holds a
/// zero, which would end the name early. Nothing is ever replaced.
inline bool utf8_to_utf16(const std::string& text, std::wstring& wide) {
    wide.clear();
    for (std::size_t at = 0; at < text.size();) {
        const long code = decode_utf8(text, at, Utf8Reading::Valid);
        if (code <= 0) return false;
        utf16_detail::append_wide(code, wide);
    }
    return true;
}

/// A name from the system: false when `wide` holds a surrogate without its
/// partner, which UTF-8 cannot carry; `bad` is then its index.
inline bool utf16_to_utf8(const std::wstring& wide, std::string& text, std::size_t& bad) {
    text.clear();
    for (std::size_t i = 0; i < wide.size(); ++i) {
        long code = static_cast<unsigned short>(wide[i]);
        if (code >= 0xD800 && code <= 0xDFFF) {
            const long next = i + 1 < wide.size() ? static_cast<unsigned short>(wide[i + 1]) : 0;
            if (code > 0xDBFF || next < 0xDC00 || next > 0xDFFF) {
                bad = i;
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        utf16_detail::encode(code, text);
    }
    return true;
}

/// Text a window shows or holds, both ways without loss: a lone surrogate
/// (which an edit field can hold) becomes its three-byte form, which
/// utf8_to_utf16 refuses as a name, and comes back as it was; other
/// malformed bytes are shown as U+FFFD.
inline std::string shown_to_utf8(const std::wstring& wide) {
    std::string text;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        long code = static_cast<unsigned short>(wide[i]);
        const long next = i + 1 < wide.size() ? static_cast<unsigned short>(wide[i + 1]) : 0;
        if (code >= 0xD800 && code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        utf16_detail::encode(code, text);
    }
    return text;
}

inline std::wstring utf8_to_shown(const std::string& text) {
    std::wstring wide;
    for (std::size_t at = 0; at < text.size();) {
        const long code = decode_utf8(text, at, Utf8Reading::Surrogates);
        utf16_detail::append_wide(code < 0 ? 0xFFFD : code, wide);
    }
    return wide;
}

#endif  // _WIN32

}  // namespace quendel
