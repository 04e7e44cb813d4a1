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

// What the processor offers, asked the first time it matters: the
// compiler's own query would make every process, whatever its command, ask
// it a whole series before main, which costs a visible part of a short run
// under a hypervisor.
struct Processor {
  bool Ssse3 = false;        // with popcnt
  bool Avx2 = false;         // 32 bytes a step
  bool Avx512Bw = false;     // 64 bytes a step
  bool Avx512Vbmi2 = false;  // with byte permutes across 64 bytes and byte compression
};

// The registers the system saves for each thread (XCR0).
std::uint64_t SavedRegisters() {
  std::uint32_t low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

Processor AskProcessor() {
  Processor processor;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return processor;
  processor.Ssse3 = (ecx & bit_SSSE3) != 0 && (ecx & bit_POPCNT) != 0;
  if ((ecx & bit_OSXSAVE) == 0 || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return processor;
  }
  const std::uint64_t saved = SavedRegisters();
  const bool ymm = (saved & 0x06) == 0x06;  // the SSE and AVX halves
  const bool zmm = (saved & 0xE6) == 0xE6;  // and the mask registers and the upper halves
  processor.Avx2 = ymm && (ebx & bit_AVX2) != 0;
  processor.Avx512Bw = zmm && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0;
  processor.Avx512Vbmi2 = processor.Avx512Bw && processor.Ssse3 && (ecx & bit_AVX512VBMI) != 0 &&
                          (ecx & bit_AVX512VBMI2) != 0;
  return processor;
}

const Processor& ThisProcessor() {
  static const Processor processor = AskProcessor();
  return processor;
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

// The faults a byte and the byte before it can show, one bit each. Each
// holds for a range of the high half of the byte before, a range of its
// low half and a range of the high half of the byte: three lookups of
// sixteen, ANDed, give every fault of the pair at once.
enum : unsigned char {
  kTooShort = 1 << 0,             // a lead, then no continuation
  kTooLong = 1 << 1,              // ASCII, then a continuation
  kOverlong3 = 1 << 2,            // E0 80..9F
  kTooLarge = 1 << 3,             // F4 90..BF, F5..FF 90..BF
  kSurrogate = 1 << 4,            // ED A0..BF
  kOverlong2 = 1 << 5,            // C0 or C1, then a continuation
  kOverlong4OrTooLarge = 1 << 6,  // F0 80..8F, F5..FF 80..8F
  // A continuation after a continuation: a fault unless the byte is the
  // third or the fourth of its sequence, where its absence is the fault.
  kTwoContinuations = 1 << 7,
};

constexpr unsigned char kBeforeHigh[16] = {kTooLong,
                                           kTooLong,
                                           kTooLong,
                                           kTooLong,
                                           kTooLong,
                                           kTooLong,
                                           kTooLong,
                                           kTooLong,
                                           kTwoContinuations,
                                           kTwoContinuations,
                                           kTwoContinuations,
                                           kTwoContinuations,
                                           kTooShort | kOverlong2,
                                           kTooShort,
                                           kTooShort | kOverlong3 | kSurrogate,
                                           kTooShort | kTooLarge | kOverlong4OrTooLarge};

constexpr unsigned char kAny = kTooShort | kTooLong | kTwoContinuations;
constexpr unsigned char kAbove4 = kAny | kTooLarge | kOverlong4OrTooLarge;
constexpr unsigned char kBeforeLow[16] = {kAny | kOverlong3 | kOverlong2 | kOverlong4OrTooLarge,
                                          kAny | kOverlong2,
                                          kAny,
                                          kAny,
                                          kAny | kTooLarge,
                                          kAbove4,
                                          kAbove4,
                                          kAbove4,
                                          kAbove4,
                                          kAbove4,
                                          kAbove4,
                                          kAbove4,
                                          kAbove4,
                                          kAbove4 | kSurrogate,
                                          kAbove4,
                                          kAbove4};

constexpr unsigned char kContinues = kTooLong | kOverlong2 | kTwoContinuations;
constexpr unsigned char kThisHigh[16] = {kTooShort,
                                         kTooShort,
                                         kTooShort,
                                         kTooShort,
                                         kTooShort,
                                         kTooShort,
                                         kTooShort,
                                         kTooShort,
                                         kContinues | kOverlong3 | kOverlong4OrTooLarge,
                                         kContinues | kOverlong3 | kTooLarge,
                                         kContinues | kSurrogate | kTooLarge,
                                         kContinues | kSurrogate | kTooLarge,
                                         kTooShort,
                                         kTooShort,
                                         kTooShort,
                                         kTooShort};

// A table of sixteen four times over, for the lookups of every lane of a
// step of 64 bytes (and, its first half, of 32).
constexpr std::array<unsigned char, 64> Repeated(const unsigned char (&table)[16]) {
  std::array<unsigned char, 64> repeated{};
  for (std::size_t k = 0; k < repeated.size(); ++k) repeated[k] = table[k % 16];
  return repeated;
}
constexpr auto kBeforeHighLanes = Repeated(kBeforeHigh);
constexpr auto kBeforeLowLanes = Repeated(kBeforeLow);
constexpr auto kThisHighLanes = Repeated(kThisHigh);

// The largest byte that may stand at each of the last three places of a
// step and end it with every sequence complete.
template <std::size_t kStep>
constexpr auto kCompleteAtEnd = [] {
  std::array<unsigned char, kStep> limits{};
  limits.fill(0xFF);
  limits[kStep - 3] = 0xEF;
  limits[kStep - 2] = 0xDF;
  limits[kStep - 1] = 0xBF;
  return limits;
}();

// 32 bytes a step: the faults of each byte and the byte before it, and the
// places that must hold a continuation (the third and fourth of a
// sequence), gathered over the whole text; ASCII steps are passed at once.
struct Check32 {
  [[gnu::target("avx2")]] static __m256i Table(const std::array<unsigned char, 64>& table) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.data()));
  }
  [[gnu::target("avx2")]] static __m256i High(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
  }

  [[gnu::target("avx2")]] void Step(__m256i v) {
    if (_mm256_movemask_epi8(v) == 0) {
      faults = _mm256_or_si256(faults, open);
      open = _mm256_setzero_si256();
      before = v;
      return;
    }
    const __m256i shifted = _mm256_permute2x128_si256(before, v, 0x21);
    const __m256i back1 = _mm256_alignr_epi8(v, shifted, 15);
    const __m256i back2 = _mm256_alignr_epi8(v, shifted, 14);
    const __m256i back3 = _mm256_alignr_epi8(v, shifted, 13);
    const __m256i pair = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(Table(kBeforeHighLanes), High(back1)),
                         _mm256_shuffle_epi8(Table(kBeforeLowLanes),
                                             _mm256_and_si256(back1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(Table(kThisHighLanes), High(v)));
    // Positive where the byte is the third of three or four, or the fourth.
    const __m256i later =
        _mm256_or_si256(_mm256_subs_epu8(back2, _mm256_set1_epi8(static_cast<char>(0xDF))),
                        _mm256_subs_epu8(back3, _mm256_set1_epi8(static_cast<char>(0xEF))));
    const __m256i must = _mm256_and_si256(_mm256_cmpgt_epi8(later, _mm256_setzero_si256()),
                                          _mm256_set1_epi8(static_cast<char>(0x80)));
    faults = _mm256_or_si256(faults, _mm256_xor_si256(pair, must));
    open = _mm256_subs_epu8(
        v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kCompleteAtEnd<32>.data())));
    before = v;
  }

  [[gnu::target("avx2")]] Check32()
      : before(_mm256_setzero_si256()), faults(before), open(before) {}

  __m256i before;
  __m256i faults;
  __m256i open;  // where the last step ends inside a sequence
};

[[gnu::target("avx2")]] bool CheckLanes32(std::string_view text) {
  Check32 check;
  std::size_t at = 0;
  for (; text.size() - at >= 32; at += 32) {
    check.Step(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at)));
  }
  // The rest after ASCII zeros: a sequence it leaves open is cut short.
  alignas(32) char rest[32] = {};
  std::memcpy(rest, text.data() + at, text.size() - at);
  check.Step(_mm256_load_si256(reinterpret_cast<const __m256i*>(rest)));
  const __m256i faults = _mm256_or_si256(check.faults, check.open);
  return _mm256_testz_si256(faults, faults) != 0;
}

// The leads and continuations of 64 bytes with `high` their bytes of 0x80
// or more, and the bits that tell the bytes from ASCII and Cyrillic
// letters alone (leads D0 and D1, each followed by a continuation), when
// `carried` (0 or 1) tells that the bytes before ended with such a lead:
// none for the common step.
struct CyrillicStep {
  __mmask64 Continuations;
  __mmask64 Leads;
  std::uint64_t Other;
};

[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline CyrillicStep LookAsCyrillic(
    __m512i v, __mmask64 high, std::uint64_t carried) {
  CyrillicStep step;
  step.Continuations = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64));
  step.Leads = high & ~step.Continuations;
  step.Other =
      (((step.Leads << 1) | carried) ^ step.Continuations) |
      (_mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xFE))),
                              _mm512_set1_epi8(static_cast<char>(0xD0))) ^
       step.Leads);
  return step;
}

// The same 64 bytes a step.
struct Check64 {
  [[gnu::target("avx512f,avx512bw")]] static __m512i Table(
      const std::array<unsigned char, 64>& table) {
    return _mm512_loadu_si512(table.data());
  }
  [[gnu::target("avx512f,avx512bw")]] static __m512i High(__m512i v) {
    return _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
  }

  [[gnu::target("avx512f,avx512bw")]] void Step(__m512i v) {
    const __mmask64 high = _mm512_movepi8_mask(v);
    if (high == 0) {
      faults = _mm512_or_si512(faults, open);
      open = _mm512_setzero_si512();
      cyrillic_open = unsure = 0;
      before = v;
      return;
    }
    // The common step, ASCII and Cyrillic letters (leads D0 and D1) alone,
    // after a step that ended with neither a sequence begun nor one of
    // unknown kind, is decided by its masks.
    const CyrillicStep cyrillic = LookAsCyrillic(v, high, cyrillic_open);
    open = _mm512_subs_epu8(v, _mm512_loadu_si512(kCompleteAtEnd<64>.data()));
    if ((cyrillic.Other | unsure) == 0) {
      cyrillic_open = cyrillic.Leads >> 63;
      before = v;
      return;
    }
    // Each lane of 16 beside the one before it, the first beside the last
    // of the step before.
    const __m512i shifted =
        _mm512_permutex2var_epi64(before, _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13), v);
    const __m512i back1 = _mm512_alignr_epi8(v, shifted, 15);
    const __m512i back2 = _mm512_alignr_epi8(v, shifted, 14);
    const __m512i back3 = _mm512_alignr_epi8(v, shifted, 13);
    const __m512i pair = _mm512_and_si512(
        _mm512_and_si512(_mm512_shuffle_epi8(Table(kBeforeHighLanes), High(back1)),
                         _mm512_shuffle_epi8(Table(kBeforeLowLanes),
                                             _mm512_and_si512(back1, _mm512_set1_epi8(0x0F)))),
        _mm512_shuffle_epi8(Table(kThisHighLanes), High(v)));
    const __mmask64 later =
        _mm512_cmpge_epu8_mask(back2, _mm512_set1_epi8(static_cast<char>(0xE0))) |
        _mm512_cmpge_epu8_mask(back3, _mm512_set1_epi8(static_cast<char>(0xF0)));
    const __m512i must = _mm512_maskz_mov_epi8(later, _mm512_set1_epi8(static_cast<char>(0x80)));
    faults = _mm512_or_si512(faults, _mm512_xor_si512(pair, must));
    cyrillic_open = 0;
    unsure = _mm512_test_epi8_mask(open, open);
    before = v;
  }

  [[gnu::target("avx512f,avx512bw")]] Check64()
      : before(_mm512_setzero_si512()), faults(before), open(before) {}

  __m512i before;
  __m512i faults;
  __m512i open;
  std::uint64_t cyrillic_open = 0;  // the step before ended with a Cyrillic lead
  std::uint64_t unsure = 0;         // the step before ended within a sequence of another kind
};

[[gnu::target("avx512f,avx512bw")]] bool CheckLanes64(std::string_view text) {
  Check64 check;
  std::size_t at = 0;
  for (; text.size() - at >= 64; at += 64) check.Step(_mm512_loadu_si512(text.data() + at));
  alignas(64) char rest[64] = {};
  std::memcpy(rest, text.data() + at, text.size() - at);
  check.Step(_mm512_load_si512(rest));
  return _mm512_test_epi8_mask(check.faults, check.faults) == 0 &&
         _mm512_test_epi8_mask(check.open, check.open) == 0;
}

// Every character of the code page beyond ASCII is in UTF-8 a sequence of
// two bytes led by C2, D0 or D1, or of three led by E2 and then 84, 88,
// 94, 95 or 96: eight groups of 64 characters, each told by the byte
// before the last, which is in a group of its own in its low seven bits.
constexpr unsigned char kGroupByte[8] = {0xC2, 0xD0, 0xD1, 0x84, 0x88, 0x94, 0x95, 0x96};
constexpr char32_t kGroupStart[8] = {0x80, 0x400, 0x440, 0x2100, 0x2200, 0x2500, 0x2540, 0x2580};

// The CP866 byte of each character of each group, by the low six bits of
// its last byte; 0 where the code page lacks it.
constexpr auto kGroupCharacters = [] {
  std::array<unsigned char, 8 * 64> bytes{};
  for (std::size_t i = 0; i < kCp866Upper.size(); ++i) {
    for (std::size_t group = 0; group < 8; ++group) {
      if (kCp866Upper[i] >= kGroupStart[group] && kCp866Upper[i] < kGroupStart[group] + 64) {
        bytes[group * 64 + (kCp866Upper[i] - kGroupStart[group])] =
            static_cast<unsigned char>(0x80 + i);
      }
    }
  }
  return bytes;
}();
static_assert(std::count_if(kGroupCharacters.begin(), kGroupCharacters.end(),
                            [](unsigned char byte) { return byte != 0; }) == 128,
              "every character of the code page beyond ASCII lies in a group");

// By the low seven bits of the byte before the last: 0x80 for a group's
// byte, with the group's place in its pair of groups (0x40) and the pair
// (0 to 3) in the lowest bits; 0 for any other byte.
constexpr auto kGroupOf = [] {
  std::array<unsigned char, 128> groups{};
  for (unsigned group = 0; group < 8; ++group) {
    groups[kGroupByte[group] & 0x7F] =
        static_cast<unsigned char>(0x80 | (group & 1) << 6 | group >> 1);
  }
  return groups;
}();

// For a permute of two steps, the place of the byte `back` places before
// each byte of the second.
template <unsigned kBack>
constexpr auto kBackFrom = [] {
  std::array<unsigned char, 64> places{};
  for (unsigned k = 0; k < 64; ++k) places[k] = static_cast<unsigned char>((k + 64 - kBack) & 127);
  return places;
}();

#define KELVOR_AVX512_CONVERSION "avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"

// One step of 64 bytes at `step`, after the step before it unless it is
// the first (`first`), when it holds anything but ASCII and Cyrillic
// letters: converted into out[*to] on, with *to and
// *open (the bytes that begin a character of the next step) moved on, if
// it holds only ASCII and characters of the code page in sequences of two
// and three bytes, well formed; false, nothing put, if not. Apart from the
// common steps, so that those keep their constants in registers.
[[gnu::target(KELVOR_AVX512_CONVERSION), gnu::noinline]] bool ConvertMixedStep(
    const char* step, bool first, char* out, std::size_t* to, std::size_t* open) {
  const __m512i v = _mm512_loadu_si512(step);
  const __m512i before = first ? _mm512_setzero_si512() : _mm512_loadu_si512(step - 64);
  __m512i characters[8];
  for (std::size_t group = 0; group < 8; ++group) {
    characters[group] = _mm512_loadu_si512(kGroupCharacters.data() + group * 64);
  }
  const __m512i low4 = _mm512_set1_epi8(0x0F);
  const __mmask64 high = _mm512_movepi8_mask(v);
  const __mmask64 continuations = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64));
  const __mmask64 leads = high & ~continuations;
  const __m512i back1 =
      _mm512_permutex2var_epi8(before, _mm512_loadu_si512(kBackFrom<1>.data()), v);
  const __m512i back2 =
      _mm512_permutex2var_epi8(before, _mm512_loadu_si512(kBackFrom<2>.data()), v);
  const __m512i before_high = _mm512_loadu_si512(kBeforeHighLanes.data());
  const __m512i before_low = _mm512_loadu_si512(kBeforeLowLanes.data());
  const __m512i this_high = _mm512_loadu_si512(kThisHighLanes.data());
  const __m512i groups_low = _mm512_loadu_si512(kGroupOf.data());
  const __m512i groups_high = _mm512_loadu_si512(kGroupOf.data() + 64);
  const __m512i pair = _mm512_and_si512(
      _mm512_and_si512(
          _mm512_shuffle_epi8(before_high, _mm512_and_si512(_mm512_srli_epi16(back1, 4), low4)),
          _mm512_shuffle_epi8(before_low, _mm512_and_si512(back1, low4))),
      _mm512_shuffle_epi8(this_high, _mm512_and_si512(_mm512_srli_epi16(v, 4), low4)));
  // Sequences of four bytes are never the code page's: with them ruled
  // out, the third byte of a sequence is the one after a lead of three.
  const __mmask64 third = _mm512_cmpge_epu8_mask(back2, _mm512_set1_epi8(static_cast<char>(0xE0)));
  const __m512i faults = _mm512_xor_si512(
      pair, _mm512_maskz_mov_epi8(third, _mm512_set1_epi8(static_cast<char>(0x80))));
  const __mmask64 malformed = _mm512_test_epi8_mask(faults, faults) |
                              _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xF0)));
  const __mmask64 after_triple_lead =
      _mm512_cmpge_epu8_mask(back1, _mm512_set1_epi8(static_cast<char>(0xE0)));
  const __mmask64 last_bytes = continuations & ~after_triple_lead;
  const __mmask64 last_of_three = last_bytes & _mm512_cmplt_epi8_mask(back1, _mm512_set1_epi8(-64));
  const __m512i group = _mm512_permutex2var_epi8(groups_low, back1, groups_high);
  const __m512i index = _mm512_or_si512(_mm512_and_si512(group, _mm512_set1_epi8(0x40)),
                                        _mm512_and_si512(v, _mm512_set1_epi8(0x3F)));
  const __mmask64 odd_pair = _mm512_test_epi8_mask(group, _mm512_set1_epi8(1));
  const __mmask64 upper_pair = _mm512_test_epi8_mask(group, _mm512_set1_epi8(2));
  const __m512i lower = _mm512_mask_blend_epi8(
      odd_pair, _mm512_permutex2var_epi8(characters[0], index, characters[1]),
      _mm512_permutex2var_epi8(characters[2], index, characters[3]));
  const __m512i upper = _mm512_mask_blend_epi8(
      odd_pair, _mm512_permutex2var_epi8(characters[4], index, characters[5]),
      _mm512_permutex2var_epi8(characters[6], index, characters[7]));
  const __m512i letters = _mm512_mask_blend_epi8(upper_pair, lower, upper);
  const __mmask64 found = _mm512_movepi8_mask(group) & _mm512_test_epi8_mask(letters, letters);
  const __mmask64 led_by_e2 =
      _mm512_cmpeq_epi8_mask(back2, _mm512_set1_epi8(static_cast<char>(0xE2)));
  if ((malformed | (last_bytes & ~found) | (last_of_three & ~led_by_e2)) != 0) return false;
  const __mmask64 places = ~high | last_bytes;
  const __m512i bytes = _mm512_mask_blend_epi8(high, v, letters);
  _mm512_storeu_si512(out + *to, _mm512_maskz_compress_epi8(places, bytes));
  *to += static_cast<std::size_t>(__builtin_popcountll(places));
  *open =
      (leads >> 63) != 0
          ? 1
          : ((_mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xE0))) >> 62) & 1) * 2;
  return true;
}

// Converts steps of 64 bytes from utf8[*at] on into out[*put] on, `room`
// characters there, while each step holds only ASCII and characters of the
// code page in sequences of two and three bytes, well formed; stops before
// the first step that holds anything else, and leaves *at at the start of
// its first character. Each character is put where its last byte lies, in
// the step that has checked all of it.
[[gnu::target(KELVOR_AVX512_CONVERSION)]] void ConvertLanes64(std::string_view utf8, char* out,
                                                              std::size_t room, std::size_t* at,
                                                              std::size_t* put) {
  const __m512i cyrillic_d0 = _mm512_loadu_si512(kGroupCharacters.data() + 64);
  const __m512i cyrillic_d1 = _mm512_loadu_si512(kGroupCharacters.data() + 128);
  std::size_t from = *at;
  std::size_t to = *put;
  std::size_t open = 0;  // the bytes of the step before that begin a character of this one
  unsigned last = 0;     // the last byte of the step before
  while (utf8.size() - from >= 64 && room - to >= 64) {
    const __m512i v = _mm512_loadu_si512(utf8.data() + from);
    const __mmask64 high = _mm512_movepi8_mask(v);
    if ((high | open) == 0) {
      _mm512_storeu_si512(out + to, v);
      to += 64;
      from += 64;
      continue;
    }
    // The common step: ASCII and Cyrillic letters (leads D0 and D1), each
    // lead followed by a continuation, looked up by the lead's last bit
    // and the continuation's low six.
    // Tested at once, with no branch on what the text holds: the lead of
    // the step before, if it ended with one, must be Cyrillic too.
    const CyrillicStep cyrillic = LookAsCyrillic(v, high, open);
    const __mmask64 continuations = cyrillic.Continuations;
    const __mmask64 leads = cyrillic.Leads;
    if ((cyrillic.Other | (open >> 1) | (open & ((last & 0xFE) != 0xD0))) == 0) {
      const __mmask64 after_d1 =
          (_mm512_test_epi8_mask(v, _mm512_set1_epi8(1)) & leads) << 1 | (open & last & 1);
      const __m512i index =
          _mm512_mask_add_epi8(_mm512_and_si512(v, _mm512_set1_epi8(0x3F)), after_d1,
                               _mm512_and_si512(v, _mm512_set1_epi8(0x3F)), _mm512_set1_epi8(0x40));
      const __m512i letters = _mm512_permutex2var_epi8(cyrillic_d0, index, cyrillic_d1);
      if ((continuations & ~_mm512_test_epi8_mask(letters, letters)) != 0) break;
      const __mmask64 places = ~leads;
      _mm512_storeu_si512(
          out + to, _mm512_maskz_compress_epi8(places, _mm512_mask_blend_epi8(high, v, letters)));
      to += static_cast<std::size_t>(__builtin_popcountll(places));
      open = leads >> 63;
    } else if (!ConvertMixedStep(utf8.data() + from, from == *at, out, &to, &open)) {
      break;
    }
    last = static_cast<unsigned char>(utf8[from + 63]);
    from += 64;
  }
  *at = from - open;
  *put = to;
}

#endif

}  // namespace

namespace {

// Byte by byte, each sequence decoded.
bool IsUtf8ByBytes(std::string_view text) {
  char32_t c = 0;
  for (std::size_t at = 0; at < text.size();) {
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

#if defined(__x86_64__)

// Lane after lane while the lanes hold the common sequences, byte by byte
// from a lane that does not on to the end of that lane.
bool IsUtf8ByLanes16(std::string_view text) {
  char32_t c = 0;
  std::size_t at = 0;
  std::size_t lanes_from = 0;
  while (at < text.size()) {
    if (at >= lanes_from && text.size() - at >= sizeof(__m128i)) {
      if (const std::size_t checked = CheckLanes(text, at); checked > at) {
        at = checked;
        continue;
      }
      lanes_from = at + sizeof(__m128i);
    }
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

#endif

// The widest check of this processor. A text shorter than a wide step is
// checked without asking the processor.
utf8_ways::Way WidestCheck(std::size_t size) {
  using utf8_ways::Way;
#if defined(__x86_64__)
  if (size < 64) return Way::Lanes16;
  static const Way widest = ThisProcessor().Avx512Bw ? Way::Lanes64
                            : ThisProcessor().Avx2   ? Way::Lanes32
                                                     : Way::Lanes16;
  return widest;
#else
  (void)size;
  return Way::Bytes;
#endif
}

}  // namespace

bool IsUtf8(std::string_view text) {
  return utf8_ways::IsUtf8(WidestCheck(text.size()), text);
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
char* Utf8Pending::Room(std::size_t count) {
  if (at_ > 0) std::memmove(bytes_.data(), bytes_.data() + at_, end_ - at_);
  end_ -= at_;
  at_ = 0;
  if (bytes_.size() < end_ + count) bytes_.resize(end_ + count);
  return bytes_.data() + end_;
}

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

namespace {

// Converts steps of `step` bytes while they hold the common characters
// (utf8, out, room, *at, *put as ConvertLanes takes them).
using LanesConversion = void (*)(std::string_view, char*, std::size_t, std::size_t*, std::size_t*);

// Steps of `lanes` where they go, characters one by one between them.
Utf8Block ConvertByLanes(LanesConversion lanes, std::size_t step, std::string_view utf8, bool more,
                         char* out, std::size_t room) {
  const std::array<unsigned char, kBeyondCodePage>& upper = UpperBytes();
  // The places are locals, kept in registers: a store through `out` might
  // alias the block's members.
  Utf8Block block;
  std::size_t at = 0;
  std::size_t put = 0;
  // After a step that the lanes leave, its bytes go one by one.
  std::size_t lanes_from = lanes != nullptr ? 0 : std::string_view::npos;
  while (at < utf8.size() && put < room) {
    if (at >= lanes_from) {
      lanes(utf8, out, room, &at, &put);
      if (at == utf8.size() || put == room) break;
      lanes_from = at + step;
    }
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

utf8_ways::Way WidestConversion() {
  using utf8_ways::Way;
#if defined(__x86_64__)
  static const Way widest = ThisProcessor().Avx512Vbmi2 ? Way::Lanes64
                            : ThisProcessor().Ssse3     ? Way::Lanes16
                                                        : Way::Bytes;
  return widest;
#else
  return Way::Bytes;
#endif
}

}  // namespace

Utf8Block ConvertUtf8Block(std::string_view utf8, bool more, char* out, std::size_t room) {
  return utf8_ways::ConvertUtf8Block(WidestConversion(), utf8, more, out, room);
}

namespace utf8_ways {

bool ChecksThisWay(Way way) {
#if defined(__x86_64__)
  switch (way) {
    case Way::Bytes:
    case Way::Lanes16:
      return true;
    case Way::Lanes32:
      return ThisProcessor().Avx2;
    case Way::Lanes64:
      return ThisProcessor().Avx512Bw;
  }
  return false;
#else
  return way == Way::Bytes;
#endif
}

bool ConvertsThisWay(Way way) {
#if defined(__x86_64__)
  switch (way) {
    case Way::Bytes:
      return true;
    case Way::Lanes16:
      return ThisProcessor().Ssse3;
    case Way::Lanes32:
      return false;
    case Way::Lanes64:
      return ThisProcessor().Avx512Vbmi2;
  }
  return false;
#else
  return way == Way::Bytes;
#endif
}

bool IsUtf8([[maybe_unused]] Way way, std::string_view text) {
#if defined(__x86_64__)
  switch (way) {
    case Way::Bytes:
      return IsUtf8ByBytes(text);
    case Way::Lanes16:
      return IsUtf8ByLanes16(text);
    case Way::Lanes32:
      return CheckLanes32(text);
    case Way::Lanes64:
      return CheckLanes64(text);
  }
#endif
  return IsUtf8ByBytes(text);
}

Utf8Block ConvertUtf8Block([[maybe_unused]] Way way, std::string_view utf8, bool more, char* out,
                           std::size_t room) {
#if defined(__x86_64__)
  switch (way) {
    case Way::Bytes:
    case Way::Lanes32:
      break;
    case Way::Lanes16:
      return ConvertByLanes(ConvertLanes, sizeof(__m128i), utf8, more, out, room);
    case Way::Lanes64:
      return ConvertByLanes(ConvertLanes64, 64, utf8, more, out, room);
  }
#endif
  return ConvertByLanes(nullptr, 0, utf8, more, out, room);
}

}  // namespace utf8_ways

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
