// What every fuzz target shares: a check that stops the run with its reason, a reader that
// takes the fuzzer's bytes from the front, so seeds can be written by hand, and the helpers the
// oracles share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A broken invariant is a finding: abort, so libFuzzer saves the input as a crash.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// Reads the input front to back; past the end every number reads as 0 and every byte run
// as empty, so any input is a valid description.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Remaining() const { return size_ - pos_; }

  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }

  uint16_t LE16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }

  uint32_t LE32() {
    const uint32_t low = LE16();
    return low | (static_cast<uint32_t>(LE16()) << 16);
  }

  std::string Text(size_t count) {
    count = std::min(count, Remaining());
    std::string text(reinterpret_cast<const char*>(data_ + pos_), count);
    pos_ += count;
    return text;
  }

  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, Remaining());
    std::vector<uint8_t> bytes(data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return bytes;
  }

  std::string RestAsText() { return Text(Remaining()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The lines of a table file as the oracles see them: ended by CR LF, LF or a lone CR; a last
// line without an end counts when it holds anything.
inline std::vector<std::string> ModelLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      lines.push_back(line);
      line.clear();
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += bytes[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
