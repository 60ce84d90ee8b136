// Typed record transfers on a shared file: any record type with kSize, encode and decode (such as
// UserRecord and ScoreRecord), read and written under the region lock of its bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/shared_file.h"

namespace gp {

// The record at the file's position; none at the end of the file or on a partial record.
template <typename R> std::optional<R> readNextRecord(File &file) {
  std::array<uint8_t, R::kSize> buf{};
  if (readLocked(buf.data(), R::kSize, 1, file) != 1) {
    return std::nullopt;
  }
  return R::decode(buf);
}

// Record index (at byte index * kSize); none when the file does not hold it whole.
template <typename R> std::optional<R> readRecordAt(File &file, int64_t index) {
  if (index < 0 || !file.seek(index * static_cast<int64_t>(R::kSize))) {
    return std::nullopt;
  }
  return readNextRecord<R>(file);
}

// Writes the record at the file's position (at the end for a file opened to append).
template <typename R> bool writeNextRecord(File &file, const R &record) {
  std::array<uint8_t, R::kSize> buf{};
  record.encode(buf);
  return writeLocked(buf.data(), R::kSize, 1, file) == 1;
}

template <typename R> bool writeRecordAt(File &file, int64_t index, const R &record) {
  return index >= 0 && file.seek(index * static_cast<int64_t>(R::kSize)) &&
         writeNextRecord(file, record);
}

// Number of whole records in the file.
template <typename R> int64_t recordCount(const File &file) {
  const int64_t size = file.size();
  return size < 0 ? 0 : size / static_cast<int64_t>(R::kSize);
}

// Records taken per locked transfer by the readers of the score file: few system calls for a
// long list, and a lock that is still short.
inline constexpr size_t kRecordsPerTransfer = 256;
// Reads whole records from the file's position on, at most max of them, under one lock on exactly
// their bytes, and decodes them into out; returns how many. A partial record at the end of the
// file is never read.
template <typename R> size_t readRecords(File &file, size_t max, std::vector<R> &out) {
  out.clear();
  const int64_t position = file.position();
  const int64_t size = file.size();
  if (position < 0 || size <= position)
    return 0;
  const size_t whole = static_cast<size_t>(size - position) / R::kSize;
  const size_t count = std::min(whole, max);
  if (count == 0)
    return 0;
  std::vector<uint8_t> buffer(count * R::kSize);
  const size_t got = readLocked(buffer.data(), R::kSize, count, file);
  out.reserve(got);
  for (size_t k = 0; k < got; ++k)
    out.push_back(
        R::decode(std::span<const uint8_t, R::kSize>(buffer.data() + k * R::kSize, R::kSize)));
  return got;
}

} // namespace gp
