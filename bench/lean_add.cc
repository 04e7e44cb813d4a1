// The least work an add of a CP866 source text into a new library does,
// as one whole process: the I/O of io_floor.cc (journal written and
// synced, directory synced, the source read in 1 MiB reads, the library
// written in 1 MiB writes with each MiB's writeback started at once,
// fdatasync, journal removed, directory synced) plus one pass over the
// text with the checks of its grammar, each variant's record written
// straight into the library's output block, and the sorted index, the
// back link and the header at the end. No UTF-8, questions, progress,
// lock or replace of an existing library: what an add cannot do without
// is here and nothing else.
//
// Usage: lean_add SOURCE LIBRARY
// A benchmark's yardstick (bench/compare.py), not part of the program.
#include <emmintrin.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "add_io.h"

namespace {

using namespace add_io;

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kLineRoom = kMaxLine + 16;  // a line and a copy's overrun
constexpr std::size_t kMaxKeys = 16380;
constexpr char kCtrlZ = 26;

// What runs for every line or number of the text.
#define Inline [[gnu::always_inline]] inline

// ------------------------------------------------------------ the source

// The source text in a window of 1 MiB, refilled by 1 MiB reads once
// every byte of it is taken (each line is copied out as it is read). A
// Ctrl-Z always stands behind the last byte read, so that a scan stops
// there without a bounds test; the scan then tells it from a real one by
// its place.
struct Source {
  int fd = -1;
  std::vector<char> buffer = std::vector<char>(kMiB + 16, kCtrlZ);
  char* at = buffer.data();
  char* end = buffer.data();
  bool ended = false;  // the file has no more bytes
  unsigned line = 0;   // lines finished, for the messages
};

// The window has 15 bytes behind its sentinel, so that a scan of 16 bytes
// at a time never reads outside it.
// Reads the next MiB into the window, all of it taken; false when the
// file has nothing more.
bool Refill(Source& s) {
  if (s.ended) return false;
  ssize_t got = read(s.fd, s.buffer.data(), kMiB);
  if (got < 0) Fail("read");
  s.at = s.buffer.data();
  s.end = s.at + got;
  *s.end = kCtrlZ;
  s.ended = got == 0;
  return !s.ended;
}

// The next byte, refilling at the end of the window; a Ctrl-Z at the end
// of the text.
Inline char Peek(Source& s) {
  if (s.at == s.end) Refill(s);
  return *s.at;
}

Inline bool AtEndOfText(Source& s) {
  return Peek(s) == kCtrlZ;
}

// The first CR, LF or Ctrl-Z from p on, 16 bytes at a time; the sentinel
// stops it.
Inline const char* FindLineEnd(const char* p) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i z = _mm_set1_epi8(kCtrlZ);
  for (;; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                _mm_cmpeq_epi8(bytes, z));
    if (int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
}

// Copies up to kMaxLine characters of the line into `out` (room for
// kLineRoom), none of its line end; gives how many.
std::size_t ReadLine(Source& s, char* out) {
  std::size_t n = 0;
  for (;;) {
    const char* stop = FindLineEnd(s.at);
    std::size_t length = static_cast<std::size_t>(stop - s.at);
    std::size_t take = std::min(length, kMaxLine - n);
    std::memcpy(out + n, s.at, take);
    n += take;
    s.at += take;
    if (take < length || s.at != s.end || !Refill(s)) return n;
  }
}

// Passes the line end at s.at (CR LF, CR or LF; nothing at a Ctrl-Z), and counts
// the line.
Inline void EndLine(Source& s) {
  ++s.line;
  char c = *s.at;
  if (c == kCtrlZ) return;
  ++s.at;
  if (c == '\r' && Peek(s) == '\n') ++s.at;
}

// Passes the rest of the line and its line end, and counts the line.
Inline void SkipLine(Source& s) {
  for (;;) {
    s.at = const_cast<char*>(FindLineEnd(s.at));
    if (s.at != s.end || !Refill(s)) break;
  }
  EndLine(s);
}

// Copies n bytes 16 at a time: up to 15 more are read behind them (still
// inside the window) and written (into the room every line has).
Inline void CopyLine(char* out, const char* in, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
  }
}

// A whole line: ReadLine, then SkipLine; in one scan when the line is in
// the window and not cut.
Inline std::size_t ReadWholeLine(Source& s, char* out) {
  const char* stop = FindLineEnd(s.at);
  std::size_t length = static_cast<std::size_t>(stop - s.at);
  if (stop == s.end || length > kMaxLine) {
    std::size_t n = ReadLine(s, out);
    SkipLine(s);
    return n;
  }
  CopyLine(out, s.at, length);
  s.at = const_cast<char*>(stop);
  EndLine(s);
  return length;
}

[[noreturn]] void ParseError(const Source& s, const char* message) {
  std::fprintf(stderr, "lean_add: line %u: %s\n", s.line, message);
  std::exit(1);
}

// ------------------------------------------------------------ numbers

Inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(const char* p, const char* end, std::uint32_t* value) {
  std::uint32_t v = 0;
  if (p == end) return false;
  for (; p < end; ++p) {
    int d = HexDigit(*p);
    if (d < 0 || v > 0x0FFFFFFFu) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  *value = v;
  return true;
}

Inline bool ParseDecimal(const char* p, const char* end, bool negative, std::uint32_t* value) {
  std::int64_t v = 0;
  if (p == end) return false;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9' || v >= 268435456) return false;
    v = v * 10 + (*p - '0');
  }
  if (negative ? v > 2147483648LL : v > 2147483647LL) return false;
  *value = static_cast<std::uint32_t>(v);
  return true;
}

// The number text rule: spaces, a sign, decimal digits or '$' and hex
// digits, and nothing after them. Gives the value as 32 bits.
Inline bool NumberText(const char* p, const char* end, std::uint32_t* value) {
  while (p < end && *p == ' ') ++p;
  bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  bool hex = p < end && *p == '$';
  if (!(hex ? ParseHex(p + 1, end, value) : ParseDecimal(p, end, negative, value))) return false;
  if (negative) *value = 0u - *value;
  return true;
}

// A line's whole text as a number: blanks after it are allowed.
bool LineNumber(const char* p, const char* end, std::uint32_t* value) {
  while (end > p && end[-1] == ' ') --end;
  return NumberText(p, end, value);
}

// Passes every character from 0 to 32 but a Ctrl-Z, across lines.
Inline void SkipToToken(Source& s) {
  for (;;) {
    while (IsBlank(*s.at) && *s.at != kCtrlZ) ++s.at;
    if (s.at != s.end || !Refill(s)) return;
  }
}

// One number of at most 32 characters, up to the next blank; 0 at the end
// of the text. False for a token that is not a number.
// Taken in place when the token ends inside the window, else copied across
// its refill.
Inline bool ReadNumber(Source& s, std::int16_t* value) {
  SkipToToken(s);
  const char* first = s.at;
  const char* stop = first;
  while (!IsBlank(*stop)) ++stop;
  char token[32];
  std::size_t n = static_cast<std::size_t>(stop - first);
  if (stop != s.end && n <= sizeof token) {
    s.at = const_cast<char*>(stop);
  } else {
    first = token;
    for (n = 0; n < sizeof token && !IsBlank(Peek(s)); ++n) token[n] = *s.at++;
  }
  std::uint32_t v = 0;
  bool ok = n == 0 || NumberText(first, first + n, &v);
  *value = static_cast<std::int16_t>(v & 0xFFFF);
  return ok;
}

// ------------------------------------------------------------ the library

// The library being written: its bytes in a block of 1 MiB, each full
// block written and its writeback started at once. The first 12 bytes,
// the header, are written last.
struct Library {
  int fd = -1;
  std::vector<char> block = std::vector<char>(kMiB);
  std::size_t used = 12;
  std::uint32_t written = 0;  // bytes of the file before the block
};

void WriteBlock(Library& lib) {
  WriteStarted(lib.fd, lib.block.data(), lib.used, lib.written);
  lib.written += static_cast<std::uint32_t>(lib.used);
  lib.used = 0;
}

// Room for `n` more bytes in the block (at most a record's worth).
char* Room(Library& lib, std::size_t n) {
  if (lib.used + n > lib.block.size()) WriteBlock(lib);
  return lib.block.data() + lib.used;
}

std::uint32_t Offset(const Library& lib) {
  return lib.written + static_cast<std::uint32_t>(lib.used);
}

void Put16(char* p, unsigned v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(char* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

void PutBytes(Library& lib, const void* data, std::size_t n) {
  std::memcpy(Room(lib, n), data, n);
  lib.used += n;
}

void PutString(Library& lib, const char* text, std::size_t n) {
  char* p = Room(lib, n + 1);
  *p = static_cast<char>(n);
  std::memcpy(p + 1, text, n);
  lib.used += n + 1;
}

// ------------------------------------------------------------ the index

struct Entry {
  char key[9];
  std::uint8_t length;
  std::uint32_t position;
  std::uint32_t size;
};

bool KeyBefore(const Entry& a, const Entry& b) {
  int order = std::memcmp(a.key, b.key, std::min(a.length, b.length));
  return order != 0 ? order < 0 : a.length < b.length;
}

bool SameKey(const Entry& a, const Entry& b) {
  return !KeyBefore(a, b) && !KeyBefore(b, a);
}

// The entries in key order, one per key: of a key given twice, the last
// record given.
void SortEntries(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), KeyBefore);
  std::vector<Entry> kept;
  kept.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 == entries.size() || !SameKey(entries[i], entries[i + 1])) {
      kept.push_back(entries[i]);
    }
  }
  entries.swap(kept);
}

// The index's capacity after growing by 8 from nothing, up to the limit.
unsigned IndexCapacity(std::size_t keys) {
  return static_cast<unsigned>(std::min((keys + 7) / 8 * 8, kMaxKeys));
}

void PutIndex(Library& lib, std::vector<Entry>& entries) {
  SortEntries(entries);
  char head[6];
  Put16(head, static_cast<unsigned>(entries.size()));
  Put16(head + 2, IndexCapacity(entries.size()));
  Put16(head + 4, 8);
  PutBytes(lib, head, sizeof head);
  for (const Entry& e : entries) {
    char* p = Room(lib, 9 + e.length);
    Put32(p, e.position);
    Put32(p + 4, e.size);
    p[8] = static_cast<char>(e.length);
    std::memcpy(p + 9, e.key, e.length);
    lib.used += 9 + e.length;
  }
  PutBytes(lib, "", 1);  // AllowEqualKeys
}

// ------------------------------------------------------------ the grammar

// One position line and one mark line into the 8 bytes of `mark`.
void ReadError(Source& s, std::size_t sentence_length, char* mark) {
  std::int16_t position = 0;
  std::int16_t modifier = 0;
  if (AtEndOfText(s)) ++s.line, ParseError(s, "text ends in an example");
  bool ok = ReadNumber(s, &position);
  ok = ReadNumber(s, &modifier) && ok;
  SkipLine(s);
  if (!ok) ParseError(s, "read failure");
  if (position < 0) ParseError(s, "negative position");
  if (static_cast<std::size_t>(position) + 1 > sentence_length) ParseError(s, "position too large");
  if (modifier < 0 || modifier > 3) ParseError(s, "bad modifier");
  if (AtEndOfText(s)) ++s.line, ParseError(s, "text ends in an example");
  char c = *s.at++;
  if (c == '\r' || c == '\n') ++s.line, ParseError(s, "no mark character");
  char rest[kLineRoom];
  std::size_t n = ReadWholeLine(s, rest);
  const char* first = rest;
  const char* last = rest + n;
  while (first < last && IsBlank(*first)) ++first;
  while (last > first && IsBlank(last[-1])) --last;
  char tail[4];  // the first four, blank-filled (`rest` has room behind them)
  for (std::ptrdiff_t k = 0; k < 4; ++k) tail[k] = k < last - first ? first[k] : ' ';
  mark[0] = static_cast<char>((position + 1) & 0xFF);
  mark[1] = static_cast<char>(modifier);
  mark[2] = c;
  mark[3] = 0;
  std::memcpy(mark + 4, tail, 4);
}

// One example: its sentence, then its marks string, straight into the
// library's block.
void ReadExample(Source& s, Library& lib) {
  char* p = Room(lib, 1 + kLineRoom + 2 + 20 * 8);
  std::size_t n = ReadWholeLine(s, p + 1);
  char* first = p + 1;
  char* last = first + n;
  while (first < last && IsBlank(*first)) ++first;
  while (last > first && IsBlank(last[-1])) --last;
  std::size_t length = static_cast<std::size_t>(last - first);
  if (length == 0) ParseError(s, "empty sentence");
  if (first != p + 1) std::memmove(p + 1, first, length);
  *p = static_cast<char>(length);
  char* marks = p + 1 + length;
  std::int16_t count = 0;
  if (AtEndOfText(s)) ++s.line, ParseError(s, "text ends in an example");
  bool ok = ReadNumber(s, &count);
  SkipLine(s);
  if (!ok || count <= 0 || count > 20) ParseError(s, "bad error count");
  marks[0] = static_cast<char>(1 + 8 * count);
  marks[1] = static_cast<char>(count);
  for (int k = 0; k < count; ++k) ReadError(s, length, marks + 2 + 8 * k);
  lib.used += static_cast<std::size_t>(marks + 2 + 8 * count - p);
}

// The third word of the header, the space the only separator.
bool HeaderNumber(const char* line, std::size_t n, std::uint32_t* number) {
  const char* p = line;
  const char* end = line + n;
  for (int word = 1;; ++word) {
    while (p < end && *p == ' ') ++p;
    if (p == end) return false;
    const char* start = p;
    while (p < end && *p != ' ') ++p;
    if (word == 3) return LineNumber(start, p, number);
  }
}

// A number that the conversion could not make: its low 16 bits are those
// of the position where it stopped, which no check here needs.
std::uint32_t ReadHeader(Source& s) {
  char line[kLineRoom];
  std::size_t n = ReadWholeLine(s, line);
  std::uint32_t number = 0;
  if (!HeaderNumber(line, n, &number)) ParseError(s, "bad variant number");
  return number & 0xFFFF;
}

struct VariantLines {
  std::uint32_t number;
  std::uint32_t examples;
  bool graded;
};

// The grade line: its sign, then its trimmed note written as a string.
// The record's fixed part before the examples is left to the caller.
VariantLines ReadVariantLines(Source& s, char* note, std::size_t* note_length) {
  VariantLines v{ReadHeader(s), 0, false};
  char line[kLineRoom];
  std::size_t n = ReadWholeLine(s, line);
  if (n == 0 || (line[0] != '+' && line[0] != '-')) ParseError(s, "no grade sign");
  v.graded = line[0] == '+';
  const char* first = line + 1;
  const char* last = line + n;
  while (first < last && IsBlank(*first)) ++first;
  while (last > first && IsBlank(last[-1])) --last;
  *note_length = static_cast<std::size_t>(last - first);
  std::memcpy(note, first, *note_length);
  n = ReadWholeLine(s, line);
  if (!LineNumber(line, line + n, &v.examples)) ParseError(s, "bad example count");
  v.examples &= 0xFFFF;
  return v;
}

// The example list's capacity: 10, growing by 5.
unsigned ExampleCapacity(unsigned examples) {
  return examples <= 10 ? 10 : 10 + (examples - 10 + 4) / 5 * 5;
}

// The record's type id, example count, capacity and growth step.
void PutHead(char* p, unsigned examples) {
  Put16(p, 6960);
  Put16(p + 2, examples);
  Put16(p + 4, ExampleCapacity(examples));
  Put16(p + 6, 5);
}

// A text that ended before all the examples announced: the record's head
// says how many were read, in the block or, already written, in the file.
void Recount(Library& lib, std::uint32_t start, unsigned examples) {
  char head[8];
  PutHead(head, examples);
  if (start >= lib.written) {
    std::memcpy(lib.block.data() + (start - lib.written), head, sizeof head);
  } else if (pwrite(lib.fd, head, sizeof head, start) != sizeof head) {
    Fail("write");
  }
}

Entry EntryOf(unsigned number, std::uint32_t start, std::uint32_t end) {
  Entry e{};
  e.length = static_cast<std::uint8_t>(std::snprintf(e.key, sizeof e.key, "Var%u", number));
  e.position = start;
  e.size = end - start;
  return e;
}

// One variant's record, its entry added to `entries`.
void ReadVariant(Source& s, Library& lib, std::vector<Entry>& entries) {
  char note[kMaxLine];
  std::size_t note_length = 0;
  VariantLines v = ReadVariantLines(s, note, &note_length);
  if (v.examples > kMaxKeys) ParseError(s, "too many examples");
  const std::uint32_t start = Offset(lib);
  PutHead(Room(lib, 8), v.examples);
  lib.used += 8;
  unsigned read = 0;
  while (read < v.examples && !AtEndOfText(s)) ReadExample(s, lib), ++read;
  if (read != v.examples) Recount(lib, start, read);
  char tail[3] = {static_cast<char>(v.graded ? 1 : 0), 0, 0};
  Put16(tail + 1, v.number);
  PutBytes(lib, tail, sizeof tail);
  PutString(lib, note, note_length);
  entries.push_back(EntryOf(v.number, start, Offset(lib)));
  if (entries.size() > kMaxKeys) ParseError(s, "too many variants");
}

// Index, back link, the last block written, the header at the front.
void Finish(Library& lib, std::vector<Entry>& entries) {
  std::uint32_t index = Offset(lib);
  PutIndex(lib, entries);
  std::uint32_t back_link = Offset(lib);
  char link[8] = {'F', 'B', 'B', 'L'};
  Put32(link + 4, back_link + 8);
  PutBytes(lib, link, sizeof link);
  WriteBlock(lib);
  char header[12] = {'F', 'B', 'P', 'R'};
  Put32(header + 4, back_link);
  Put32(header + 8, index);
  if (pwrite(lib.fd, header, sizeof header, 0) != sizeof header) Fail("write");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lean_add SOURCE LIBRARY\n");
    return 2;
  }
  const std::string library = argv[2];
  const std::string journal = library + "-journal";
  const std::string directory = DirectoryOf(library);
  WriteJournal(journal, directory);
  Source source;
  Library lib;
  source.fd = open(argv[1], O_RDONLY);
  lib.fd = open(library.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (source.fd < 0 || lib.fd < 0) Fail("open");
  std::vector<Entry> entries;
  entries.reserve(kMaxKeys);
  while (!AtEndOfText(source)) ReadVariant(source, lib, entries);
  Finish(lib, entries);
  close(source.fd);
  EndAdd(lib.fd, journal, directory);
  return 0;
}
