/*
 * Turns a key code and modifier bits into the bytes to send. encode_key tries its cases in order
 * and the first match wins: four keys with fixed bytes, then the table of named keys, then letters
 * and digits held with control or alt. A key that matches none gives an empty result.
 */
#include "terminal/key_encoding.hpp"

#include <array>
#include <string_view>

namespace velmo::terminal {
namespace {

constexpr std::uint8_t kEsc = 0x1b;

constexpr std::int32_t kShift = 1;
constexpr std::int32_t kControl = 2;
constexpr std::int32_t kAlt = 4;

// A key with a plain form and a modified form "\e[<param>;<m><final>".
struct NamedKey {
  std::int32_t code;
  // Stored apart because it can differ from the modified form: code 290 sends ESC O P plain but
  // ESC [ 1 ; 2 P with shift.
  std::string_view plain;  // without the leading escape byte
  std::string_view param;
  char final;
};

constexpr std::array<NamedKey, 22> kNamedKeys{{
    {260, "[2~", "2", '~'},   {261, "[3~", "3", '~'},   {262, "[C", "1", 'C'},
    {263, "[D", "1", 'D'},    {264, "[B", "1", 'B'},    {265, "[A", "1", 'A'},
    {266, "[5~", "5", '~'},   {267, "[6~", "6", '~'},   {268, "[H", "1", 'H'},
    {269, "[F", "1", 'F'},    {290, "OP", "1", 'P'},    {291, "OQ", "1", 'Q'},
    {292, "OR", "1", 'R'},    {293, "OS", "1", 'S'},    {294, "[15~", "15", '~'},
    {295, "[17~", "17", '~'}, {296, "[18~", "18", '~'}, {297, "[19~", "19", '~'},
    {298, "[20~", "20", '~'}, {299, "[21~", "21", '~'}, {300, "[23~", "23", '~'},
    {301, "[24~", "24", '~'},
}};

class Builder {
 public:
  Builder& byte(std::uint8_t b) {
    // Does not check the bound of 16; the longest sequence built here, such as ESC [ 2 4 ; 2 ~,
    // takes 7.
    key_.bytes[key_.size++] = b;
    return *this;
  }
  Builder& text(std::string_view s) {
    for (char c : s) byte(static_cast<std::uint8_t>(c));
    return *this;
  }
  EncodedKey done() const { return key_; }

 private:
  EncodedKey key_;
};

const NamedKey* find_named(std::int32_t code) {
  for (const auto& k : kNamedKeys)
    if (k.code == code) return &k;
  return nullptr;
}

}  // namespace

EncodedKey encode_key(std::int32_t key, std::int32_t modifiers) {
  const bool shift = (modifiers & kShift) != 0;
  const bool control = (modifiers & kControl) != 0;
  const bool alt = (modifiers & kAlt) != 0;
  // Alt weighs 2 and control 4 here, the reverse of the incoming bits. Control with shift gives 1
  // + 1 + 4 = 6, so code 265 sends ESC [ 1 ; 6 A. The largest value is 8, so one digit holds it.
  const int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (control ? 4 : 0);

  switch (key) {
    case 256: return Builder().byte(kEsc).done();
    case 257: return Builder().byte(0x0d).done();
    case 258: return shift ? Builder().byte(kEsc).text("[Z").done() : Builder().byte(0x09).done();
    case 259: return Builder().byte(0x7f).done();
    default: break;
  }

  if (const NamedKey* named = find_named(key)) {
    Builder b;
    b.byte(kEsc);
    if (!control && m == 1) return b.text(named->plain).done();
    return b.byte('[')
        .text(named->param)
        .byte(';')
        .byte(static_cast<std::uint8_t>('0' + m))
        .byte(static_cast<std::uint8_t>(named->final))
        .done();
  }

  const bool letter = key >= 'A' && key <= 'Z';
  const bool digit = key >= '0' && key <= '9';
  // Keeping the low five bits maps A to Z onto 1 to 26: C is 0x43 and gives 0x03.
  if (control && letter) return Builder().byte(static_cast<std::uint8_t>(key & 0x1f)).done();
  if (alt && letter) {
    // Letter codes are upper case, so without shift 32 is added: 65 becomes 97, a lower-case a.
    const auto ch = static_cast<std::uint8_t>(shift ? key : key + 32);
    return Builder().byte(kEsc).byte(ch).done();
  }
  if (alt && digit) return Builder().byte(kEsc).byte(static_cast<std::uint8_t>(key)).done();
  // Everything else arrives as text or sends nothing.
  return {};
}

}  // namespace velmo::terminal
