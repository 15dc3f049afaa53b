// expand_name's rule: a template becomes one safe file-name component.
// Works on bytes only; no Ruby calls in this file, and no exception leaves it.
#include "output/names.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace output {
namespace {

constexpr char kMarker = '\x01';     // first byte of a placeholder's marker
constexpr char kCleanByte = '_';     // what a forbidden byte becomes
constexpr char kReservedPrefix = '_';  // put in front of a reserved device name
constexpr char kDefaultName[] = "scene";  // the name when nothing else is left

// Only the first 121 bytes of the expanded text can matter: at most 120 are
// kept, and the byte after them tells whether the cut splits a character.
constexpr std::size_t kLookBytes = kMaxNameBytes + 1;

struct Placeholder {
  const char* text;
  std::size_t len;
  char marker;  // the letter after kMarker
};

template <std::size_t N>
constexpr Placeholder row(const char (&text)[N], char marker) {
  return Placeholder{text, N - 1, marker};
}

// In the order they are applied. The Vietnamese aliases are precomposed UTF-8:
// "{Dự án}" (with one space) and "{Rộng}".
constexpr Placeholder kPlaceholders[] = {
    row("{project}", 'P'),
    row("{D" "\xE1\xBB\xB1" " " "\xC3\xA1" "n}", 'P'),
    row("{scene}", 'S'),
    row("{Scene}", 'S'),
    row("{w}", 'W'),
    row("{R" "\xE1\xBB\x99" "ng}", 'W'),
    row("{h}", 'H'),
    row("{Cao}", 'H'),
    row("{n}", 'N'),
    row("{STT}", 'N'),
};

// The first bytes of the expanded name; later bytes are dropped on arrival.
struct Head {
  char bytes[kLookBytes];
  std::size_t len;

  void put(char c) noexcept {
    if (len < kLookBytes) bytes[len++] = c;
  }
  void put_cleaned(Bytes text) noexcept {
    for (std::size_t i = 0; i < text.len && len < kLookBytes; ++i) {
      const char c = text.ptr[i];
      put(forbidden_byte(static_cast<unsigned char>(c)) ? kCleanByte : c);
    }
  }
  void put_text(const char* text) noexcept {
    for (; *text != '\0'; ++text) put(*text);
  }
};

// The template with every placeholder turned into its marker, cleaned.
//
// Cleaning comes first here: no placeholder holds a forbidden byte, so this
// gives the same text as cleaning after the markers were set and keeping
// them, and a 0x01 that the template itself holds is cleaned like any other
// control byte, so a template can never forge a marker.
std::string marked_template(Bytes name_template) {
  std::string text(name_template.ptr, name_template.len);
  for (char& c : text) {
    if (forbidden_byte(static_cast<unsigned char>(c))) c = kCleanByte;
  }
  std::string next;
  for (const Placeholder& p : kPlaceholders) {
    // Markers are shorter than placeholders: the text never grows.
    next.clear();
    next.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t hit = text.find(p.text, 0, p.len); hit != std::string::npos;
         hit = text.find(p.text, from, p.len)) {
      next.append(text, from, hit - from);
      next.push_back(kMarker);
      next.push_back(p.marker);
      from = hit + p.len;
    }
    next.append(text, from, std::string::npos);
    text.swap(next);
  }
  return text;
}

// Inserts the values. Cleaned names and numbers never hold 0x01, so one pass
// over the markers gives what one pass per marker kind would.
void insert_values(const std::string& marked, Bytes project, Bytes scene, std::int32_t width,
                   std::int32_t height, std::int32_t number, Head* head) noexcept {
  char w_text[16];
  char h_text[16];
  char n_text[16];
  std::snprintf(w_text, sizeof w_text, "%ld", static_cast<long>(width));
  std::snprintf(h_text, sizeof h_text, "%ld", static_cast<long>(height));
  std::snprintf(n_text, sizeof n_text, "%02ld", static_cast<long>(number));
  for (std::size_t i = 0; i < marked.size() && head->len < kLookBytes; ++i) {
    if (marked[i] != kMarker) {
      head->put(marked[i]);
      continue;
    }
    // Every 0x01 left here was set by marked_template, with its letter after it.
    switch (marked[++i]) {
      case 'P': head->put_cleaned(project); break;
      case 'S': head->put_cleaned(scene); break;
      case 'W': head->put_text(w_text); break;
      case 'H': head->put_text(h_text); break;
      default: head->put_text(n_text); break;
    }
  }
}

bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names that Windows opens as devices: CON, PRN, AUX, NUL, and COM or LPT
// followed by a digit 1 to 9 or by a superscript one, two or three (UTF-8
// C2 B9, C2 B2, C2 B3), in any case. Windows judges the part before the first
// dot with its trailing spaces ignored ("CON .txt" is the console); trailing
// dots and spaces of the whole name are already gone here.
bool reserved_device(const char* name, std::size_t len) noexcept {
  const void* dot = std::memchr(name, '.', len);
  std::size_t stem_len = dot ? static_cast<std::size_t>(static_cast<const char*>(dot) - name) : len;
  while (stem_len > 0 && name[stem_len - 1] == ' ') --stem_len;
  if (stem_len < 3 || stem_len > 5) return false;
  char stem[3];
  for (std::size_t i = 0; i < 3; ++i) stem[i] = ascii_upper(name[i]);
  if (stem_len == 3) {
    constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : kDevices) {
      if (std::memcmp(stem, device, 3) == 0) return true;
    }
    return false;
  }
  const bool port = std::memcmp(stem, "COM", 3) == 0 || std::memcmp(stem, "LPT", 3) == 0;
  if (!port) return false;
  if (stem_len == 4) return name[3] >= '1' && name[3] <= '9';
  // Superscript one, two, three: U+00B9, U+00B2, U+00B3.
  const unsigned char lead = static_cast<unsigned char>(name[3]);
  const unsigned char last = static_cast<unsigned char>(name[4]);
  return lead == 0xC2 && (last == 0xB9 || last == 0xB2 || last == 0xB3);
}

// Cut, trim, default and prefix: what turns the expanded head into the answer.
FileName finish(const Head& head) noexcept {
  FileName name{};
  std::size_t len = head.len;
  // Cut to 120 bytes, back onto the lead byte of a character the cut would split.
  if (len > kMaxNameBytes) {
    len = kMaxNameBytes;
    while (len > 0 && is_continuation(head.bytes[len])) --len;
  }
  while (len > 0 && (head.bytes[len - 1] == ' ' || head.bytes[len - 1] == '.')) --len;
  const char* text = head.bytes;
  if (len == 0) {
    text = kDefaultName;
    len = sizeof kDefaultName - 1;
  }
  std::size_t at = 0;
  if (reserved_device(text, len)) name.bytes[at++] = kReservedPrefix;
  std::memcpy(name.bytes + at, text, len);
  name.len = at + len;
  return name;
}

}  // namespace

bool forbidden_byte(unsigned char c) noexcept {
  if (c < 0x20) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

std::optional<FileName> expand_name(Bytes name_template, Bytes project, Bytes scene,
                                    std::int32_t width, std::int32_t height,
                                    std::int32_t number) noexcept {
  try {
    const std::string marked = marked_template(name_template);
    Head head{};
    insert_values(marked, project, scene, width, height, number, &head);
    return finish(head);
  } catch (const std::exception&) {
    // bad_alloc, or length_error for a text beyond what a string can hold:
    // memory ran out, and the strings above are already gone.
    return std::nullopt;
  }
}

}  // namespace output
