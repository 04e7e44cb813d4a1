/*
 * Decides from a record's bytes whether loading it would stop exactly at its end. The type id
 * picks a registration, whose measure function gives the extent of the body, and that is turned
 * into a verdict. Whatever cannot be settled in memory returns the default, Undecided.
 */
#include "storage/record_check.h"

#include "storage/coding.h"
#include "storage/stream_registry.h"

namespace kelvor::storage {
namespace {

using Verdict = RecordCheck::Verdict;
using Reach = BodyExtent::Reach;

constexpr std::size_t kTypeIdSize = 2;

// A read that stops before the record's end leaves the library damaged.
RecordCheck EndsAt(std::size_t end, std::size_t size) {
  if (end == size) return {Verdict::Ends};
  return {Verdict::Fails, StreamStatus::StatusOpenError, 0};
}

RecordCheck OfExtent(const BodyExtent& extent, std::size_t body_size) {
  // The measured length leaves out the type id, so it is compared with the body alone.
  if (extent.Outcome == Reach::Within) return EndsAt(extent.Length, body_size);
  if (extent.Outcome == Reach::Failed) return {Verdict::Fails, extent.Status, extent.Info};
  return {};
}

}  // namespace

RecordCheck CheckRecord(std::span<const unsigned char> record) {
  if (record.size() < kTypeIdSize) return {};
  const std::uint16_t type_id = DecodeFixed16(record.data());
  // No object is the id and nothing more: 2 bytes end, 3 fail.
  if (type_id == 0) return EndsAt(kTypeIdSize, record.size());
  const StreamRegistration* registration = FindStreamType(type_id);
  if (registration == nullptr) {
    return {Verdict::Fails, StreamStatus::StatusUnknownType, static_cast<std::int16_t>(type_id)};
  }
  if (registration->Measure == nullptr) return {};
  const std::span<const unsigned char> body = record.subspan(kTypeIdSize);
  return OfExtent(registration->Measure(body), body.size());
}

}  // namespace kelvor::storage
