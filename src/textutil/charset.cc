#include "textutil/charset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "textutil/cp866_table.h"

namespace kelvor::textutil {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The place of the first byte of 0x80 or more from `at` on, or the length:
// a run of ASCII is passed eight bytes at a time.
std::size_t SkipAscii(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  for (std::uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

// Decodes the sequence at `at` into *c; its length, or 0 when malformed.
std::size_t DecodeAt(std::string_view text, std::size_t at, char32_t* c) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = Utf8SequenceLength(lead);
  if (length == 0 || at + length > text.size()) return 0;
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = lead & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (!IsContinuation(next)) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *c = value;
  return length;
}

// Every character of the code page lies below this code point.
constexpr char32_t kBeyondCodePage = 0x2600;

// The CP866 byte of each code point from U+0080 below kBeyondCodePage, 0
// where the code page lacks it: a conversion looks it up at once.
const std::array<unsigned char, kBeyondCodePage>& UpperBytes() {
  static const auto table = [] {
    std::array<unsigned char, kBeyondCodePage> bytes{};
    for (std::size_t i = 0; i < kCp866Upper.size(); ++i) {
      bytes[kCp866Upper[i]] = static_cast<unsigned char>(0x80 + i);
    }
    return bytes;
  }();
  return table;
}

bool ToCp866(char32_t c, unsigned char* byte) {
  if (c < 0x80) return *byte = static_cast<unsigned char>(c), true;
  *byte = c < kBeyondCodePage ? UpperBytes()[c] : 0;
  return *byte != 0;
}

void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void AppendUtf8(std::string& out, unsigned char cp866) {
  AppendCodePoint(out, Cp866ToUnicode(cp866));
}

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char byte : cp866) AppendUtf8(out, static_cast<unsigned char>(byte));
  return out;
}

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

namespace {

// Whether the bytes at `at` are a two-byte sequence (U+0080 to U+07FF),
// the form of every Cyrillic letter: the common case, decided at once.
bool IsPairAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return lead >= 0xC2 && lead <= 0xDF && at + 1 < text.size() &&
         IsContinuation(static_cast<unsigned char>(text[at + 1]));
}

// The code point of the two-byte sequence at `at` (IsPairAt).
char32_t PairAt(std::string_view text, std::size_t at) {
  return static_cast<char32_t>(((static_cast<unsigned char>(text[at]) & 0x1Fu) << 6) |
                               (static_cast<unsigned char>(text[at + 1]) & 0x3Fu));
}

#if defined(__x86_64__)

// Sixteen bytes of text at once, SSE2 being part of every x86-64 processor:
// the top bit of each kind of byte as one bit of a mask, the first byte's
// lowest.
struct Lane {
  explicit Lane(const char* at)
      : Bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
        High(Mask(Bytes)),
        Bit6(Mask(_mm_add_epi8(Bytes, Bytes))),
        Bit5(Mask(_mm_add_epi8(_mm_add_epi8(Bytes, Bytes), _mm_add_epi8(Bytes, Bytes)))) {}

  static unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
  unsigned Continuations() const { return High & ~Bit6; }     // 10xxxxxx
  unsigned PairLeads() const { return High & Bit6 & ~Bit5; }  // 110xxxxx
  // Whether the lane holds only ASCII and two-byte sequences of no
  // overlong form, `carried` (0 or 1) telling whether its first byte
  // continues a sequence that the lane before began; a sequence that the
  // last byte begins is the next lane's to finish (PairLeads() >> 15).
  // The checks of DecodeAt at once, for a text in Cyrillic letters.
  bool PairsFollow(unsigned carried) const {
    // A pair's lead needs one of bits 1 to 4 (0xC0 and 0xC1 are overlong).
    const unsigned long_enough =
        Mask(_mm_cmpgt_epi8(_mm_and_si128(Bytes, _mm_set1_epi8(0x1E)), _mm_setzero_si128()));
    const unsigned leads = PairLeads();
    return (High & Bit6 & Bit5) == 0 && Continuations() == (((leads << 1) | carried) & 0xFFFF) &&
           (leads & ~long_enough) == 0;
  }

  // The same for sequences of one to three bytes: `carried` marks the
  // first two bytes that continue a sequence the lane before began. Leads
  // whose second byte needs a range of its own (0xE0, 0xED) and sequences
  // of four bytes are left to DecodeAt. The lines with box drawing and
  // shades are thus checked at once too.
  bool SequencesFollow(unsigned carried) const {
    const unsigned long_enough =
        Mask(_mm_cmpgt_epi8(_mm_and_si128(Bytes, _mm_set1_epi8(0x1E)), _mm_setzero_si128()));
    const unsigned ranged =
        Mask(_mm_or_si128(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                          _mm_cmpeq_epi8(Bytes, _mm_set1_epi8(static_cast<char>(0xED)))));
    const unsigned pairs = PairLeads();
    const unsigned triples = TripleLeads();
    const unsigned continued = (pairs << 1) | (triples << 1) | (triples << 2) | carried;
    return (High & Bit6 & Bit5 & Bit4()) == 0 && (pairs & ~long_enough) == 0 &&
           (triples & ranged) == 0 && Continuations() == (continued & 0xFFFF);
  }
  unsigned TripleLeads() const { return High & Bit6 & Bit5 & ~Bit4(); }  // 1110xxxx
  unsigned Bit4() const {
    return Mask(_mm_slli_epi16(_mm_and_si128(Bytes, _mm_set1_epi8(0x10)), 3));
  }

  __m128i Bytes;
  unsigned High;
  unsigned Bit6;
  unsigned Bit5;
};

// For each mask of eight bits, the places of its set bits, lowest first,
// then 0x80: the shuffle that packs the bytes at them together.
constexpr auto kPacking = [] {
  std::array<std::array<unsigned char, 8>, 256> packing{};
  for (std::size_t mask = 0; mask < packing.size(); ++mask) {
    std::size_t put = 0;
    for (unsigned char k = 0; k < 8; ++k) {
      if ((mask >> k) & 1) packing[mask][put++] = k;
    }
    while (put < 8) packing[mask][put++] = 0x80;
  }
  return packing;
}();

// The CP866 bytes of U+0400 + index for each byte of `index` (0 to 127),
// 0 where the code page lacks the letter: А to п and р to я by their
// distance, Ё ё Є є Ї ї Ў ў by a table of 16 (pshufb).
[[gnu::target("ssse3")]] __m128i CyrillicBytes(__m128i index) {
  const auto in = [&](int low, int high) {
    return _mm_and_si128(_mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const auto plus = [&](int n) { return _mm_add_epi8(index, _mm_set1_epi8(static_cast<char>(n))); };
  const __m128i kUpper =
      _mm_setr_epi8(0, static_cast<char>(0xF0), 0, 0, static_cast<char>(0xF2), 0, 0,
                    static_cast<char>(0xF4), 0, 0, 0, 0, 0, 0, static_cast<char>(0xF6), 0);
  const __m128i kLower =
      _mm_setr_epi8(0, static_cast<char>(0xF1), 0, 0, static_cast<char>(0xF3), 0, 0,
                    static_cast<char>(0xF5), 0, 0, 0, 0, 0, 0, static_cast<char>(0xF7), 0);
  const __m128i low4 = _mm_and_si128(index, _mm_set1_epi8(0x0F));
  __m128i bytes = _mm_and_si128(in(0x10, 0x3F), plus(0x70));               // А..п
  bytes = _mm_or_si128(bytes, _mm_and_si128(in(0x40, 0x4F), plus(0xA0)));  // р..я
  bytes = _mm_or_si128(bytes, _mm_and_si128(in(0x00, 0x0F), _mm_shuffle_epi8(kUpper, low4)));
  return _mm_or_si128(bytes, _mm_and_si128(in(0x50, 0x5F), _mm_shuffle_epi8(kLower, low4)));
}

// Puts the bytes of the low half of `half` that `mask` marks at out + put,
// eight bytes of room there; the place after them.
[[gnu::target("ssse3,popcnt")]] std::size_t PackHalf(__m128i half, unsigned mask, char* out,
                                                     std::size_t put) {
  const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking[mask].data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + put), _mm_shuffle_epi8(half, order));
  return put + static_cast<std::size_t>(__builtin_popcount(mask));
}

// Converts lane after lane of ASCII and Cyrillic letters (leads 0xD0 and
// 0xD1) that the code page has, from utf8[*at] on, into out[*put] on,
// `room` characters there; stops before the first lane that holds
// anything else and leaves *at at the start of its first character. The
// lanes are taken sixteen bytes a step whatever they hold, so that no
// step waits for the one before: a letter is put where its second byte
// lies, in the lane that has both checked.
[[gnu::target("ssse3,popcnt")]] void ConvertLanes(std::string_view utf8, char* out,
                                                  std::size_t room, std::size_t* at,
                                                  std::size_t* put) {
  std::size_t from = *at;
  std::size_t to = *put;
  unsigned carried = 0;  // the lane before ended with a lead
  __m128i before = _mm_setzero_si128();
  while (utf8.size() - from >= sizeof(__m128i) && room - to >= sizeof(__m128i)) {
    const Lane lane(utf8.data() + from);
    const __m128i v = lane.Bytes;
    const unsigned leads = lane.PairLeads();
    const unsigned continuations = lane.Continuations();
    const unsigned cyrillic =
        Lane::Mask(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                  _mm_set1_epi8(static_cast<char>(0xD0))));
    // Each byte with the one before it: the letter a second byte ends.
    const __m128i leading = _mm_alignr_epi8(v, before, 15);
    const __m128i index = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(leading, _mm_set1_epi8(1)), 6),
                                       _mm_and_si128(v, _mm_set1_epi8(0x3F)));
    const __m128i letters = CyrillicBytes(index);
    const unsigned lacking = Lane::Mask(_mm_cmpeq_epi8(letters, _mm_setzero_si128()));
    if ((lane.High & lane.Bit6 & lane.Bit5) != 0 ||
        continuations != (((leads << 1) | carried) & 0xFFFF) || (leads & ~cyrillic) != 0 ||
        (continuations & lacking) != 0) {
      break;
    }
    const __m128i ascii = _mm_cmpgt_epi8(v, _mm_set1_epi8(-1));
    const __m128i characters =
        _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, letters));
    const unsigned places = (~lane.High & 0xFFFF) | continuations;
    to = PackHalf(characters, places & 0xFF, out, to);
    to = PackHalf(_mm_srli_si128(characters, 8), places >> 8, out, to);
    carried = leads >> 15;
    before = v;
    from += sizeof(__m128i);
  }
  *at = from - carried;
  *put = to;
}

// Asked of the processor the first time it matters, with one question: the
// compiler's own query would make every process, whatever its command, ask
// it a whole series before main, which costs a visible part of a short run
// under a hypervisor.
bool ConvertsLanes() {
  static const bool ssse3 = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0 &&
           (ecx & bit_POPCNT) != 0;
  }();
  return ssse3;
}

// Checks lane after lane from text[at] on, sixteen bytes a step, as long as
// each holds only sequences Lane::SequencesFollow takes; the place up to
// which the text is well formed, at the start of a character.
std::size_t CheckLanes(std::string_view text, std::size_t at) {
  unsigned carried = 0;
  std::size_t open = 0;  // the bytes of the lane's last sequence not ended in it
  while (text.size() - at >= sizeof(__m128i)) {
    const Lane lane(text.data() + at);
    if (!lane.SequencesFollow(carried)) break;
    const unsigned pairs = lane.PairLeads();
    const unsigned triples = lane.TripleLeads();
    carried = ((pairs | triples) >> 15) | ((triples >> 14) & 1) | ((triples >> 15) << 1);
    open = ((triples >> 14) & 1) != 0 ? 2 : ((pairs | triples) >> 15);
    at += sizeof(__m128i);
  }
  return at - open;
}

#endif

}  // namespace

bool IsUtf8(std::string_view text) {
  char32_t c = 0;
  std::size_t at = 0;
  // After a lane that is not all pairs, its bytes are looked at one by one.
  std::size_t lanes_from = 0;
  while (at < text.size()) {
#if defined(__x86_64__)
    if (at >= lanes_from && text.size() - at >= sizeof(__m128i)) {
      if (const std::size_t checked = CheckLanes(text, at); checked > at) {
        at = checked;
        continue;
      }
      lanes_from = at + sizeof(__m128i);
    }
#endif
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
    } else if (const std::size_t length = DecodeAt(text, at, &c); length != 0) {
      at += length;
    } else {
      return false;
    }
  }
  return true;
}

bool LooksLikeUtf8Text(std::string_view text) {
  bool high = false;
  for (char byte : text) high = high || static_cast<unsigned char>(byte) >= 0x80;
  return high && IsUtf8(text);
}

namespace {

// The bytes from the start of the last sequence on, when that sequence is
// not complete yet.
std::size_t OpenTailLength(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (IsContinuation(byte)) continue;
    return Utf8SequenceLength(byte) > back ? back : 0;
  }
  return 0;
}

}  // namespace

// The sequence begun in the piece before is completed first, from the
// start of this one; the rest is looked at where it lies.
void Utf8Scan::Feed(std::string_view piece) {
  if (!well_formed_ || piece.empty()) return;
  if (!carry_.empty()) {
    const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(carry_[0]));
    const std::size_t taken = std::min(length - carry_.size(), piece.size());
    carry_.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    if (carry_.size() < length) return;
    well_formed_ = IsUtf8(carry_);
    high_ = true;
    carry_.clear();
    if (!well_formed_) return;
  }
  const std::size_t whole = piece.size() - OpenTailLength(piece);
  const std::string_view complete = piece.substr(0, whole);
  well_formed_ = IsUtf8(complete);
  high_ = high_ || SkipAscii(complete, 0) < complete.size();
  carry_ = piece.substr(whole);
}

namespace {

// The one character at `at` as ConvertUtf8Block converts it, outside the
// two common cases; 0 when it is not all there and more may follow.
std::size_t ConvertOther(std::string_view utf8, std::size_t at, bool more, char* byte) {
  std::size_t length =
      std::max<std::size_t>(1, Utf8SequenceLength(static_cast<unsigned char>(utf8[at])));
  if (at + length > utf8.size() && more) return 0;
  length = std::min(length, utf8.size() - at);
  char32_t c = 0;
  unsigned char converted = 0;
  const bool whole = DecodeAt(utf8.substr(at, length), 0, &c) == length;
  *byte = whole && ToCp866(c, &converted) ? static_cast<char>(converted) : kUnmappedByte;
  return length;
}

}  // namespace

Utf8Block ConvertUtf8Block(std::string_view utf8, bool more, char* out, std::size_t room) {
  const std::array<unsigned char, kBeyondCodePage>& upper = UpperBytes();
  // The places are locals, kept in registers: a store through `out` might
  // alias the block's members.
  Utf8Block block;
  std::size_t at = 0;
  std::size_t put = 0;
#if defined(__x86_64__)
  const bool lanes = ConvertsLanes();
  // After a lane that ConvertLane leaves, its bytes go one by one.
  std::size_t lanes_from = 0;
#endif
  while (at < utf8.size() && put < room) {
#if defined(__x86_64__)
    if (lanes && at >= lanes_from) {
      ConvertLanes(utf8, out, room, &at, &put);
      if (at == utf8.size() || put == room) break;
      lanes_from = at + sizeof(__m128i);
    }
#endif
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      out[put++] = utf8[at++];
      continue;
    }
    if (IsPairAt(utf8, at) && upper[PairAt(utf8, at)] != 0) {
      out[put++] = static_cast<char>(upper[PairAt(utf8, at)]);
      at += 2;
      continue;
    }
    char byte = 0;
    const std::size_t length = ConvertOther(utf8, at, more, &byte);
    if (length == 0) break;
    if (byte == kUnmappedByte && block.Unmapped == std::string_view::npos) block.Unmapped = put;
    out[put++] = byte;
    at += length;
  }
  block.Taken = at;
  block.Put = put;
  return block;
}

std::size_t Utf8ToCp866(std::string_view utf8, std::string* out) {
  char32_t c = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = DecodeAt(utf8, at, &c);
    unsigned char byte = 0;
    if (length == 0 || !ToCp866(c, &byte)) return at;
    *out += static_cast<char>(byte);
    at += length;
  }
  return std::string_view::npos;
}

}  // namespace kelvor::textutil
