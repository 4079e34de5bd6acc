// Fuzzes the hotkey list decoder and its trace lines: the whole input is one packet.
#include <cstring>
#include <memory>
#include <string>

#include "capture/hotkey_list_decoder.h"
#include "fuzz_support.h"

namespace {

// Compares type, id and amount in every slot; used both to show that a failed decode left the list
// alone and that bytes after the list change nothing.
bool SameList(const HotkeyList& a, const HotkeyList& b) {
  for (int k = 0; k < kHotkeySlotCount; ++k) {
    if (a.entries[k].type != b.entries[k].type || a.entries[k].id != b.entries[k].id ||
        a.entries[k].amount != b.entries[k].amount) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // An exact heap copy, so reading one byte too many is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const int32_t length = static_cast<int32_t>(size);

  HotkeyList sentinel;
  // Every slot starts with the same recognisable values, so any write by a decode that reports
  // failure shows up as a mismatch.
  for (int k = 0; k < kHotkeySlotCount; ++k) sentinel.entries[k] = {7, 0x5A5A5A5A, 0x1234};
  HotkeyList list = sentinel;
  const bool decoded = capture::DecodeHotkeyList(bytes.get(), length, list);
  // The decoder must succeed exactly when at least 191 bytes are given.
  FUZZ_CHECK(decoded == (size >= 191));
  if (!decoded) {
    FUZZ_CHECK(SameList(list, sentinel));  // untouched
    return 0;
  }

  for (int k = 0; k < kHotkeySlotCount; ++k) {
    // Slot k starts at byte 2 + 7k and holds a type byte, a little-endian 32-bit id and a
    // little-endian 16-bit amount; slot 3, for example, starts at byte 23.
    const uint8_t* entry = data + 2 + 7 * k;
    const uint32_t id =
        entry[1] | (entry[2] << 8) | (entry[3] << 16) | (static_cast<uint32_t>(entry[4]) << 24);
    const uint16_t amount = static_cast<uint16_t>(entry[5] | (entry[6] << 8));
    FUZZ_CHECK(list.entries[k].type == entry[0]);
    FUZZ_CHECK(list.entries[k].id == static_cast<int32_t>(id));
    // The amount is read as signed, so bytes FF FF give -1.
    FUZZ_CHECK(list.entries[k].amount == static_cast<int16_t>(amount));

    const std::string expected = "    " + std::to_string(k) +
                                 ": Flag=" + std::to_string(static_cast<int>(entry[0])) +
                                 " : ID=" + std::to_string(static_cast<int32_t>(id)) +
                                 " : Lv=" + std::to_string(static_cast<int16_t>(amount));
    // The trace line prints the type as a number and the id and amount as signed values.
    FUZZ_CHECK(capture::HotkeyEntryLine(k, list.entries[k]) == expected);
  }

  // Only the first 191 bytes are the list: what follows them changes nothing.
  if (size > 191) {
    HotkeyList first;
    FUZZ_CHECK(capture::DecodeHotkeyList(bytes.get(), 191, first));
    FUZZ_CHECK(SameList(first, list));
  }
  return 0;
}
