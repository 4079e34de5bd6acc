// UTF-8 sequences: writing one code point, and reading one strict sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Appends the UTF-8 bytes of `code`. Surrogates and values up to U+1FFFFF get their plain
// UTF-8 pattern (the toolkit's converter reads such byte sequences back into these values,
// so this writes the same bytes); anything larger is written as U+FFFD.
void AppendUtf8(uint32_t code, std::string& out);

// Length of the strict UTF-8 sequence (RFC 3629: no overlong forms, no encoded surrogates,
// nothing past U+10FFFF) at bytes[i], with its value in `code`; 0 when there is none.
// `i` must be less than bytes.size().
size_t Utf8SequenceAt(const std::string& bytes, size_t i, uint32_t& code);

}  // namespace platform
