/*
 * Replays a text script against an emulator and collects each mismatch as a message instead of
 * asserting. run_transcript() reads the file, skips blank lines and comments, and hands each
 * remaining line to a Runner, which holds the current emulator and the input it has received. A
 * "size" line has to come before other commands, and each further one starts over with a new
 * emulator. An empty result means that the script passed.
 */
#include "transcript.hpp"

#include "screen_text.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace velmo::emulator::testing {
namespace {

// Accepts a string only if all of it is a number: "12a" and the empty string give nothing. A
// leading minus is allowed, which the negative line numbers of the history need.
std::optional<int> to_int(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Plain "default" depends on the attribute being checked, while "fg-default" and "bg-default" name
// one fixed colour on either side. An unknown form, or a number that can't be read, ends at the
// bottom and gives nothing.
std::optional<grid::Color> parse_color(std::string_view s, bool foreground) {
  if (s == "default") return foreground ? grid::Color::default_foreground() : grid::Color::default_background();
  if (s == "fg-default") return grid::Color::default_foreground();
  if (s == "bg-default") return grid::Color::default_background();
  if (s.starts_with("idx:")) {
    if (auto v = to_int(s.substr(4))) return grid::Color::indexed(static_cast<std::uint8_t>(*v));
  }
  if (s.starts_with("named:")) {
    if (auto v = to_int(s.substr(6))) return grid::Color::named(static_cast<grid::NamedColor>(*v));
  }
  if (s.starts_with("rgb:")) {
    std::string_view rest = s.substr(4);
    int parts[3];
    // Takes one number off the front in each round: "rgb:10,20,30" leaves "20,30", then "30", then
    // nothing. With a part missing, to_int() gets an empty string and the colour is refused.
    for (int i = 0; i < 3; ++i) {
      const std::size_t comma = rest.find(',');
      auto v = to_int(rest.substr(0, comma));
      if (!v) return std::nullopt;
      parts[i] = *v;
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return grid::Color::rgb(static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                            static_cast<std::uint8_t>(parts[2]));
  }
  return std::nullopt;
}

struct FlagName {
  std::string_view name;
  std::uint32_t flag;
};
// Read in both directions, by parse_flags() for the expected value and by describe_flags() for
// messages, so the names in a report can be used in a transcript. The order here is the order in
// which a report lists them.
constexpr FlagName kFlagNames[] = {
    {"inverse", grid::kInverse},   {"bold", grid::kBold},       {"italic", grid::kItalic},
    {"underline", grid::kUnderline}, {"strike", grid::kStrikeout}, {"dim", grid::kDim},
    {"hidden", grid::kHidden},     {"wide", grid::kWide},       {"spacer", grid::kWideSpacer},
    {"double", grid::kDoubleUnderline}, {"curly", grid::kCurlyUnderline},
};

// Joins the bits of a comma-separated list such as "bold,wide". One unknown name refuses the whole
// list, so a typing error in a transcript is reported and doesn't pass as a missing flag.
std::optional<std::uint32_t> parse_flags(std::string_view s) {
  if (s == "none") return 0u;
  std::uint32_t flags = 0;
  while (!s.empty()) {
    const std::size_t comma = s.find(',');
    const std::string_view name = s.substr(0, comma);
    bool found = false;
    for (const auto& f : kFlagNames)
      if (f.name == name) {
        flags |= f.flag;
        found = true;
      }
    if (!found) return std::nullopt;
    s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
  }
  return flags;
}

// Writes colours in the spelling parse_color() reads. The default colours are of the named kind
// too, so they are tested before the general "named:" form.
std::string describe(const grid::Color& c) {
  switch (c.kind) {
    case grid::Color::Kind::named:
      if (c == grid::Color::default_foreground()) return "fg-default";
      if (c == grid::Color::default_background()) return "bg-default";
      return "named:" + std::to_string(c.v0);
    case grid::Color::Kind::indexed: return "idx:" + std::to_string(c.v0);
    case grid::Color::Kind::rgb:
      return "rgb:" + std::to_string(c.v0) + "," + std::to_string(c.v1) + "," + std::to_string(c.v2);
  }
  return "?";
}

std::string describe_flags(std::uint32_t flags) {
  std::string out;
  for (const auto& f : kFlagNames)
    if (flags & f.flag) out += (out.empty() ? "" : ",") + std::string(f.name);
  return out.empty() ? "none" : out;
}

// The first character of UTF-8 text (0 for none).
char32_t first_code_point(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The first byte tells how many bytes follow, and the mask below keeps its payload bits. For
  // "\xc3\xa9" one byte follows: 0xC3 gives 3, shifted by six bits that is 0xC0, and 0x29 from the
  // second byte makes U+00E9. The loop also stops at the end of a text that is cut short.
  const int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b0 : (b0 & (0x3F >> extra));
  for (int k = 1; k <= extra && k < static_cast<int>(s.size()); ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return c;
}

std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Runs of blanks count as one separator, so the columns of a transcript may be aligned freely.
std::vector<std::string> split_words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Executes transcript lines in order. Most commands either change the emulator or compare one
// thing with it. A failed check is recorded and the run goes on, so a single pass reports all the
// lines that don't match.
class Runner {
 public:
  explicit Runner(std::string name) : name_(std::move(name)) {}

  // Adds the input received since the last "size" line, which is what it takes to reproduce the
  // state. It doesn't stop anything by itself: callers that can't go on with their command write
  // "return fail(...)".
  void fail(int line_no, const std::string& what) {
    std::string text = name_ + ":" + std::to_string(line_no) + ": " + what;
    if (!fed_.empty()) text += "\n  after input: " + escaped(fed_);
    failures_.push_back(std::move(text));
  }

  // Expects the command at the very start of `raw`, as run_transcript() has removed the
  // indentation. Everything after the first space is kept in `rest` for commands where blanks
  // matter, and split into `words` for the others.
  void run_line(int n, const std::string& raw) {
    const std::size_t space = raw.find(' ');
    const std::string command = raw.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : raw.substr(space + 1);
    const auto words = split_words(rest);
    // A missing word and a word that is no number look the same to the caller: both give nothing.
    auto int_at = [&](std::size_t i) -> std::optional<int> {
      return i < words.size() ? to_int(words[i]) : std::nullopt;
    };
    if (command == "size") {
      auto cols = int_at(0), lines = int_at(1);
      std::size_t history = Config{}.scrolling_history;
      // Only the form with four words, such as "size 20 5 history 100", sets the history;
      // otherwise the default of Config stays.
      if (words.size() == 4 && words[2] == "history") history = static_cast<std::size_t>(int_at(3).value_or(0));
      if (!cols || !lines) return fail(n, "bad size line");
      emulator_ = make_emulator(*cols, *lines, nullptr, history);
      // The recorded input belongs to the emulator just replaced.
      fed_.clear();
      return;
    }
    if (!emulator_) return fail(n, "no 'size' line before '" + command + "'");
    if (command == "input") {
      // Uses `rest` and not `words`, because each blank in the input is sent to the emulator.
      const std::string bytes = unescape(rest);
      fed_ += bytes;
      feed(*emulator_, bytes);
    } else if (command == "resize") {
      auto cols = int_at(0), lines = int_at(1);
      if (!cols || !lines) return fail(n, "bad resize line");
      emulator_->resize(*cols, *lines);
      // Leaves a mark at the point where the size changed, so that a report shows the resize in
      // its place among the input.
      fed_ += "<resize " + rest + ">";
    } else if (command == "scroll") {
      auto delta = int_at(0);
      if (!delta) return fail(n, "bad scroll line");
      emulator_->scroll_display(*delta);
    } else if (command == "text") {
      auto line = int_at(0);
      // The text lies between the first and the last bar, so it may contain bars itself. With a
      // single bar both searches find the same one and the line is refused.
      const std::size_t open = rest.find('|'), close = rest.rfind('|');
      if (!line || open == std::string::npos || close == open) return fail(n, "bad text line");
      std::string want = unescape(rest.substr(open + 1, close - open - 1));
      while (!want.empty() && want.back() == ' ') want.pop_back();
      const std::string got = line_text(*emulator_, *line);
      if (got != want) fail(n, "line " + words[0] + ": want |" + want + "| got |" + got + "|");
    } else if (command == "cell" || command == "cells") {
      const bool range = command == "cells";
      auto line = int_at(0), c0 = int_at(1);
      // A single cell is treated as a range that ends where it starts. Ranges include their last
      // column, and the attributes start one word later for "cells", after that extra number.
      auto c1 = range ? int_at(2) : c0;
      if (!line || !c0 || !c1) return fail(n, "bad cell line");
      for (int col = *c0; col <= *c1; ++col) check_cell(n, *line, col, words, range ? 3 : 2);
    } else if (command == "cursor") {
      auto line = int_at(0), col = int_at(1);
      if (!line || !col) return fail(n, "bad cursor line");
      const grid::Point p = emulator_->cursor();
      if (p.line != *line || p.column != *col)
        fail(n, "cursor: want " + rest + " got " + std::to_string(p.line) + " " + std::to_string(p.column));
    } else if (command == "history") {
      auto want = int_at(0);
      if (!want) return fail(n, "bad history line");
      if (emulator_->history_size() != *want)
        fail(n, "history: want " + rest + " got " + std::to_string(emulator_->history_size()));
    } else if (command == "offset") {
      auto want = int_at(0);
      if (!want) return fail(n, "bad offset line");
      if (emulator_->display_offset() != *want)
        fail(n, "offset: want " + rest + " got " + std::to_string(emulator_->display_offset()));
    } else {
      fail(n, "unknown command '" + command + "'");
    }
  }

  // Compares only the attributes the line names, from word `first` on, and reports each one that
  // differs. A malformed attribute ends the check of this cell.
  void check_cell(int n, int line, int col, const std::vector<std::string>& words, std::size_t first) {
    const auto cells = emulator_->line(line);
    // History lines are stored without their trailing blanks, so a column past the end of the line
    // stands for a blank cell and is not an error.
    const grid::Cell cell = col >= 0 && static_cast<std::size_t>(col) < cells.size() ? cells[col] : grid::Cell::blank();
    const std::string where = "cell " + std::to_string(line) + "," + std::to_string(col) + ": ";
    for (std::size_t i = first; i < words.size(); ++i) {
      const std::string& w = words[i];
      const std::size_t eq = w.find('=');
      if (eq == std::string::npos) return fail(n, "bad cell attribute '" + w + "'");
      // Splits at the first equals sign, so "ch==" asks for the character "=".
      const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
      if (key == "ch") {
        // The value is unescaped because a literal blank would have ended the word: a blank cell
        // is written as "ch=\s".
        const char32_t want = first_code_point(unescape(value));
        if (cell.ch() != want) fail(n, where + "ch: want " + hex(want) + " got " + hex(cell.ch()));
      } else if (key == "fg" || key == "bg") {
        const auto want = parse_color(value, key == "fg");
        if (!want) return fail(n, "bad colour '" + value + "'");
        const grid::Color got = key == "fg" ? cell.fg : cell.bg;
        if (got != *want) fail(n, where + key + ": want " + describe(*want) + " got " + describe(got));
      } else if (key == "flags") {
        const auto want = parse_flags(value);
        if (!want) return fail(n, "bad flags '" + value + "'");
        if (cell.flags() != *want)
          fail(n, where + "flags: want " + describe_flags(*want) + " got " + describe_flags(cell.flags()));
      } else {
        fail(n, "unknown cell attribute '" + key + "'");
      }
    }
  }

  std::vector<std::string> failures_;

 private:
  std::string name_;
  std::unique_ptr<Emulator> emulator_;
  std::string fed_;
};

}  // namespace

std::vector<std::string> run_transcript(const std::filesystem::path& file) {
  Runner runner(file.filename().string());
  std::ifstream in(file);
  // Reported as a failure, since an empty result would look like a transcript that passed.
  if (!in) return {"cannot open " + file.string()};
  std::string raw;
  // Skipped lines are counted too, so the numbers in messages match the file as an editor shows
  // it.
  for (int n = 1; std::getline(in, raw); ++n) {
    const std::size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos || raw[start] == '#') continue;
    runner.run_line(n, raw.substr(start));
  }
  return runner.failures_;
}

}  // namespace velmo::emulator::testing
