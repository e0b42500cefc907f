#include "audit/object_members.hpp"

#include "base/utf8.hpp"

#include <cstddef>

namespace velmo::audit {
namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t valid_sequence_length(std::string_view text) {
  const base::Utf8Step step = base::decode_utf8(text);
  return step.status == base::Utf8Status::ok ? step.length : 0;
}

// Whether a key, as written between its quotes (already checked), decodes
// to one of the line's own keys.
bool is_reserved_key(std::string_view raw) {
  char decoded[6];
  std::size_t length = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (length == sizeof decoded) return false;
    char c = raw[i];
    if (c == '\\') {
      const char kind = raw[++i];
      switch (kind) {
        case 'u': {
          int unit = 0;
          for (int k = 0; k < 4; ++k) unit = unit * 16 + hex_value(raw[++i]);
          if (unit >= 0x80) return false;  // the reserved keys are ASCII
          c = static_cast<char>(unit);
          break;
        }
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: c = kind; break;  // '"', '\\' and '/'
      }
    }
    decoded[length++] = c;
  }
  const std::string_view key(decoded, length);
  return key == "ts" || key == "event";
}

// One pass over the text: checks the grammar and copies the tokens of the
// members that are kept.
class MemberCopier {
 public:
  MemberCopier(std::string_view text, std::string& out) : text_(text), out_(out) {}

  bool run() {
    skip_whitespace();
    if (!take('{')) return false;
    open_.push_back('{');
    skip_whitespace();
    if (take('}')) return at_end();
    while (true) {
      if (!member()) return false;
      skip_whitespace();
      if (take('}')) return at_end();
      if (!take(',')) return false;
    }
  }

 private:
  // One member of the outer object: its key, a colon and its value.
  bool member() {
    skip_whitespace();
    const std::size_t key_start = pos_;
    if (!string()) return false;
    keep_ = !is_reserved_key(text_.substr(key_start + 1, pos_ - key_start - 2));
    if (keep_) {
      out_ += ',';
      copy_from(key_start);
    }
    skip_whitespace();
    if (!take(':')) return false;
    emit(':');
    return value();
  }

  // A value at any depth. Arrays and objects inside it are walked with the
  // stack `open_`, so deep nesting costs heap, not call stack.
  bool value() {
    const std::size_t depth = open_.size();
    bool want_value = true;  // a value comes next (else a ',' or a closer)
    while (true) {
      skip_whitespace();
      if (want_value) {
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (c == '{' || c == '[') {
          ++pos_;
          emit(c);
          open_.push_back(c);
          skip_whitespace();
          const char closer = c == '{' ? '}' : ']';
          if (take(closer)) {
            emit(closer);
            open_.pop_back();
            want_value = false;
          } else if (c == '{' && !key_and_colon()) {
            return false;
          }
          if (open_.size() == depth) return true;
          continue;
        }
        if (!scalar()) return false;
        if (open_.size() == depth) return true;
        want_value = false;
        continue;
      }
      const char inner = open_.back();
      const char closer = inner == '{' ? '}' : ']';
      if (take(closer)) {
        emit(closer);
        open_.pop_back();
        if (open_.size() == depth) return true;
        continue;
      }
      if (!take(',')) return false;
      emit(',');
      skip_whitespace();
      if (inner == '{' && !key_and_colon()) return false;
      want_value = true;
    }
  }

  // A key and its colon inside a nested object.
  bool key_and_colon() {
    const std::size_t start = pos_;
    if (!string()) return false;
    copy_from(start);
    skip_whitespace();
    if (!take(':')) return false;
    emit(':');
    return true;
  }

  bool scalar() {
    const std::size_t start = pos_;
    const char c = text_[pos_];
    bool ok;
    if (c == '"')
      ok = string();
    else if (c == '-' || is_digit(c))
      ok = number();
    else
      ok = literal("true") || literal("false") || literal("null");
    if (ok) copy_from(start);
    return ok;
  }

  bool string() {
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++pos_ >= text_.size()) return false;
        const char kind = text_[pos_++];
        if (kind == 'u') {
          // Any four hex digits: a lone surrogate escape is valid grammar
          // and is copied as written.
          for (int k = 0; k < 4; ++k, ++pos_)
            if (pos_ >= text_.size() || !is_hex_digit(text_[pos_])) return false;
        } else if (kind != '"' && kind != '\\' && kind != '/' && kind != 'b' && kind != 'f' && kind != 'n' &&
                   kind != 'r' && kind != 't') {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t length = valid_sequence_length(text_.substr(pos_));
      if (length == 0) return false;
      pos_ += length;
    }
    return false;
  }

  bool number() {
    take('-');
    if (take('0')) {
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  // One or more digits.
  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  void skip_whitespace() {
    while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
  }

  bool at_end() {
    skip_whitespace();
    return pos_ == text_.size();
  }

  void emit(char c) {
    if (keep_) out_ += c;
  }

  void copy_from(std::size_t start) {
    if (keep_) out_.append(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::string& out_;
  std::size_t pos_ = 0;
  std::string open_;  // the '{' and '[' not closed yet, innermost last
  bool keep_ = false;
};

}  // namespace

bool append_object_members(std::string& out, std::string_view text) {
  const std::size_t kept = out.size();
  if (MemberCopier(text, out).run()) return true;
  out.resize(kept);
  return false;
}

}  // namespace velmo::audit
