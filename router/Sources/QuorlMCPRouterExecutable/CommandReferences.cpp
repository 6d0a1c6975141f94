/*
 * Walks a shell command once, character by character, and notes where each vault reference stands
 * and how it is quoted there, or why one must be refused. The walk keeps a stack of open
 * constructs, while here-document operators wait in a queue until their line ends and their bodies
 * can be read. placed then copies the command and swaps in variable expansions at the noted
 * offsets. Those offsets are byte positions, so placed needs the very text that read was given.
 */
#include "QuorlMCPRouterExecutable/CommandReferences.hpp"

#include <algorithm>

#include "QuorlMCPStore/Text/EnvironmentReference.hpp"

namespace varno::CommandReferences {
namespace {

constexpr std::string_view kBlanks = " \t";
// What ends an unquoted word besides blanks and line feeds.
constexpr std::string_view kOperators = ";&|<>()";

// placed writes the delimiter back without its quotes, so it may hold nothing the shell would read
// specially. An empty one fails too, since without quotes no word would be left.
bool isPlainDelimiter(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

std::string refusalText(std::string_view name, std::string_view where, std::string_view how) {
  return "vault_inject refused: the reference ${vault:" + std::string(name) + "} " +
         std::string(where) + ", where the shell cannot be given its value; " + std::string(how) +
         ". Nothing was asked and the command was NOT run.";
}

// Reads one command with an explicit stack of the constructs it is inside.
class CommandLexer {
 public:
  explicit CommandLexer(std::string_view text) : text_(text) {}

  Reading read() {
    stack_.push_back(Context{Kind::code});
    while (at_ < text_.size() && !reading_.refusal) step();
    // The base context is never popped, so more than one entry means a construct is still open.
    // unclosed_ covers the quotes that are read in loops of their own and never reach the stack.
    // An unclosed command without a reference is not refused.
    if (!reading_.refusal && (stack_.size() > 1 || unclosed_) && holdsReference()) {
      refuse(firstName(), "stands in a command whose quotes or brackets do not close",
             "close them");
    }
    // References noted before the refusal are dropped, so a caller never gets a partial list along
    // with a refusal.
    if (reading_.refusal) {
      reading_.references.clear();
      reading_.quotedHereDocuments.clear();
    }
    return std::move(reading_);
  }

 private:
  enum class Kind { code, substitution, parameter, doubleQuoted, backquoted };
  // The counters belong to one nesting level, so a bracket inside an inner $(…) cannot close or
  // unbalance the outer one.
  struct Context {
    Kind kind;
    // A parameter expansion inside double quotes (its words are read as in them).
    bool inDouble = false;
    int parentheses = 0;
    int braces = 0;
    int cases = 0;
    // True where a new word may begin. Only there does "#" start a comment and are "case" and
    // "esac" looked for, so the "#" in a#b is plain text.
    bool wordStart = true;
  };
  // A here-document whose operator has been read but whose body has not, because the body starts
  // only after the line feed.
  struct Pending {
    std::size_t wordBegin;
    std::size_t wordEnd;
    std::string delimiter;
    bool quoted;
    bool stripTabs;
  };

  // The end of a reference that starts at `at`, as the resolver reads one.
  std::optional<std::size_t> referenceAt(std::size_t at) const {
    if (!text_.substr(at).starts_with(EnvironmentReference::vaultPrefix)) return std::nullopt;
    const std::size_t close = text_.find('}', at + EnvironmentReference::vaultPrefix.size());
    if (close == std::string_view::npos) return std::nullopt;
    return close + 1;
  }

  // `end` is one past the "}", hence the -1. For "${vault:A}" at 5, end is 15, the name starts at
  // 13 and its length is 15 - 1 - 13 = 1.
  std::string nameAt(std::size_t at, std::size_t end) const {
    const std::size_t from = at + EnvironmentReference::vaultPrefix.size();
    return std::string(text_.substr(from, end - 1 - from));
  }

  bool holdsReference() const {
    for (std::size_t at = text_.find(EnvironmentReference::vaultPrefix);
         at != std::string_view::npos; at = text_.find(EnvironmentReference::vaultPrefix, at + 1)) {
      if (referenceAt(at)) return true;
    }
    return false;
  }

  std::string firstName() const {
    for (std::size_t at = text_.find(EnvironmentReference::vaultPrefix);
         at != std::string_view::npos; at = text_.find(EnvironmentReference::vaultPrefix, at + 1)) {
      if (const auto end = referenceAt(at)) return nameAt(at, *end);
    }
    return {};
  }

  // The first refusal stands; later ones are ignored, so a loop that runs on a little after
  // refusing does no harm.
  void refuse(std::string_view name, std::string_view where, std::string_view how) {
    if (!reading_.refusal) reading_.refusal = refusalText(name, where, how);
  }

  // Takes the reference at `at_` when one starts there, in `place`; none when it may not stand
  // there (refused). True when one was taken.
  bool takeReference(std::optional<Place> place, std::string_view refusedWhere = {},
                     std::string_view refusedHow = {}) {
    const auto end = referenceAt(at_);
    if (!end) return false;
    const std::string name = nameAt(at_, *end);
    if (!place) {
      refuse(name, refusedWhere, refusedHow);
    } else {
      reading_.references.push_back(Reference{at_, *end, name, *place});
    }
    // Moves on after a refusal too, so a caller that loops on a true result still advances.
    at_ = *end;
    return true;
  }

  // A backslash at `at_`: a reference right after it has its "$" quoted.
  bool escapesReference() {
    // Only a backslash directly before the reference counts. In \\${vault:A} the first backslash
    // pairs with the second, the caller skips both, and the reference is then taken normally. On
    // true, at_ has not moved, so callers return at once and the refusal ends the loop in read.
    if (at_ + 1 < text_.size() && referenceAt(at_ + 1)) {
      refuse(nameAt(at_ + 1, *referenceAt(at_ + 1)), "follows a backslash that quotes its \"$\"",
             "remove the backslash");
      return true;
    }
    return false;
  }

  void step() {
    Context& context = stack_.back();
    switch (context.kind) {
      case Kind::code:
      case Kind::substitution:
      case Kind::parameter:
        return codeStep();
      case Kind::doubleQuoted:
        return doubleQuotedStep();
      case Kind::backquoted:
        return backquotedStep();
    }
  }

  Place codePlace() const {
    const Context& context = stack_.back();
    // A reference in the words of "${X:-…}" is already within double quotes, so it must not get
    // quotes of its own.
    return context.kind == Kind::parameter && context.inDouble ? Place::doubleQuoted : Place::code;
  }

  void codeStep() {
    Context& context = stack_.back();
    // Tried before anything else, because a reference begins with "${" and would otherwise open a
    // parameter expansion below.
    if (takeReference(codePlace())) {
      context.wordStart = false;
      return;
    }
    const char c = text_[at_];
    const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
    if (c == '\\') {
      if (escapesReference()) return;
      at_ = std::min(at_ + 2, text_.size());
      context.wordStart = false;
      return;
    }
    if (c == '\'') {
      ++at_;
      singleQuoted();
      context.wordStart = false;
      return;
    }
    if (c == '$' && next == '\'') {
      at_ += 2;
      dollarQuoted();
      context.wordStart = false;
      return;
    }
    if (c == '"' || (c == '$' && next == '"')) {
      at_ += c == '"' ? 1 : 2;
      // Set before the push: push_back may reallocate stack_ and leave `context` dangling. The
      // other branches that push keep the same order.
      context.wordStart = false;
      stack_.push_back(Context{Kind::doubleQuoted});
      return;
    }
    if (c == '`') {
      ++at_;
      context.wordStart = false;
      stack_.push_back(Context{Kind::backquoted});
      return;
    }
    if (c == '$' && next == '(') {
      at_ += 2;
      context.wordStart = false;
      // Arithmetic needs no case of its own. In $((1+2)) the second "(" raises parentheses to 1,
      // the first ")" lowers it to 0 and the last one pops this context.
      stack_.push_back(Context{Kind::substitution});
      return;
    }
    if (c == '$' && next == '{') {
      at_ += 2;
      context.wordStart = false;
      const bool inDouble = context.kind == Kind::parameter && context.inDouble;
      stack_.push_back(Context{Kind::parameter, inDouble});
      return;
    }
    // Operators, comments and here-documents mean nothing here, so this branch returns before
    // their checks. A plain "{" is counted: in ${A:-{b}} the first "}" brings braces back to 0 and
    // the second closes the expansion.
    if (context.kind == Kind::parameter) {
      if (c == '{') ++context.braces;
      if (c == '}') {
        if (context.braces == 0) {
          stack_.pop_back();
          ++at_;
          return;
        }
        --context.braces;
      }
      ++at_;
      return;
    }
    if (c == '#' && context.wordStart) {
      comment();
      return;
    }
    if (c == '<' && next == '<') {
      // "<<<" has to be told apart first, or its word would be taken for a here-document's
      // delimiter and the following lines for its body.
      if (at_ + 2 < text_.size() && text_[at_ + 2] == '<') {
        at_ += 3;
      } else {
        at_ += 2;
        hereDocumentOperator();
      }
      context.wordStart = true;
      return;
    }
    if (c == '\n') {
      ++at_;
      context.wordStart = true;
      if (!pending_.empty()) hereDocumentBodies();
      return;
    }
    if (c == '(') {
      ++context.parentheses;
      ++at_;
      context.wordStart = true;
      return;
    }
    if (c == ')') {
      ++at_;
      context.wordStart = true;
      // In $(case x in a) b;; esac) the ")" after a finds cases at 1 and closes nothing; esac
      // brings it to 0, so the last ")" pops the substitution.
      if (context.parentheses > 0) {
        --context.parentheses;
      } else if (context.cases == 0 && context.kind == Kind::substitution) {
        stack_.pop_back();
      }
      // Else a case pattern's end, or a stray one the shell refuses by itself.
      return;
    }
    if (kBlanks.find(c) != std::string_view::npos || kOperators.find(c) != std::string_view::npos) {
      ++at_;
      context.wordStart = true;
      return;
    }
    if (context.wordStart) keyword(context);
    context.wordStart = false;
    ++at_;
  }

  // "case" and "esac" as whole words at a word's start: between them a ")" ends a pattern.
  void keyword(Context& context) {
    const auto word = [&](std::string_view keyword) {
      if (!text_.substr(at_).starts_with(keyword)) return false;
      const std::size_t after = at_ + keyword.size();
      // The character after the keyword decides: "cases" does not count, while "case" at the very
      // end of the text does.
      return after == text_.size() || kBlanks.find(text_[after]) != std::string_view::npos ||
             text_[after] == '\n' || kOperators.find(text_[after]) != std::string_view::npos;
    };
    if (word("case")) ++context.cases;
    if (word("esac") && context.cases > 0) --context.cases;
  }

  // Starts just past the opening quote and reads to the closing one in its own loop, since nothing
  // nests here. A backslash is an ordinary character.
  void singleQuoted() {
    while (at_ < text_.size()) {
      if (takeReference(Place::singleQuoted)) continue;
      if (text_[at_++] == '\'') return;
    }
    unclosed_ = true;
  }

  void dollarQuoted() {
    while (at_ < text_.size()) {
      if (takeReference(Place::dollarQuoted)) continue;
      const char c = text_[at_];
      if (c == '\\') {
        if (escapesReference()) return;
        // Skips the escaped character as well, so \' does not end the string.
        at_ = std::min(at_ + 2, text_.size());
        continue;
      }
      ++at_;
      if (c == '\'') return;
    }
    unclosed_ = true;
  }

  void comment() {
    // Stops at the line feed without taking it, so that codeStep still sees it and reads any
    // waiting here-document bodies.
    while (at_ < text_.size() && text_[at_] != '\n') {
      if (takeReference(Place::doubleQuoted)) continue;
      ++at_;
    }
  }

  void doubleQuotedStep() {
    if (takeReference(Place::doubleQuoted)) return;
    const char c = text_[at_];
    const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
    if (c == '\\') {
      if (escapesReference()) return;
      // Within double quotes a backslash quotes only these characters; before any other, just the
      // backslash is passed and the next character is read normally. At the end of the text next
      // is '\0', which is not in the list.
      at_ += std::string_view("$`\"\\\n").find(next) != std::string_view::npos ? 2 : 1;
      at_ = std::min(at_, text_.size());
      return;
    }
    if (c == '"') {
      ++at_;
      stack_.pop_back();
      return;
    }
    if (c == '`') {
      ++at_;
      stack_.push_back(Context{Kind::backquoted});
      return;
    }
    if (c == '$' && next == '(') {
      at_ += 2;
      stack_.push_back(Context{Kind::substitution});
      return;
    }
    if (c == '$' && next == '{') {
      at_ += 2;
      // The flag makes codePlace report doubleQuoted for references in this expansion.
      stack_.push_back(Context{Kind::parameter, true});
      return;
    }
    ++at_;
  }

  void backquotedStep() {
    if (takeReference(std::nullopt, "stands inside backquotes (`\u2026`)",
                      "write $(\u2026) instead")) {
      return;
    }
    const char c = text_[at_];
    if (c == '\\') {
      // Passes the escaped character too, so \` does not close the backquotes.
      at_ = std::min(at_ + 2, text_.size());
      return;
    }
    ++at_;
    if (c == '`') stack_.pop_back();
  }

  // After "<<": the optional "-" and the delimiter word, noted for the bodies that start after
  // the line ends.
  void hereDocumentOperator() {
    Pending pending{0, 0, {}, false, false};
    if (at_ < text_.size() && text_[at_] == '-') {
      pending.stripTabs = true;
      ++at_;
    }
    while (at_ < text_.size() && kBlanks.find(text_[at_]) != std::string_view::npos) ++at_;
    // Taken after the blanks, so that placed replaces the word alone and keeps the operator and
    // spacing as written.
    pending.wordBegin = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (kBlanks.find(c) != std::string_view::npos || c == '\n' ||
          kOperators.find(c) != std::string_view::npos) {
        break;
      }
      if (takeReference(std::nullopt, "stands in a here-document's delimiter",
                        "put it in the here-document's text instead")) {
        return;
      }
      if (c == '\'' || c == '"') {
        // Quoting any part of the word makes the whole here-document quoted: E'O'F gives the
        // delimiter EOF with quoted set.
        pending.quoted = true;
        const std::size_t close = text_.find(c, at_ + 1);
        if (close == std::string_view::npos) {
          unclosed_ = true;
          at_ = text_.size();
          break;
        }
        pending.delimiter.append(text_.substr(at_ + 1, close - at_ - 1));
        at_ = close + 1;
        continue;
      }
      if (c == '\\') {
        pending.quoted = true;
        if (at_ + 1 < text_.size()) pending.delimiter += text_[at_ + 1];
        at_ = std::min(at_ + 2, text_.size());
        continue;
      }
      pending.delimiter += c;
      ++at_;
    }
    pending.wordEnd = at_;
    pending_.push_back(std::move(pending));
  }

  // The bodies of the here-documents of the line just ended, in order.
  void hereDocumentBodies() {
    std::vector<Pending> pending;
    // Empties the queue first, so the next line feed does not read these bodies again.
    pending.swap(pending_);
    for (const Pending& document : pending) {
      const std::size_t bodyBegin = at_;
      std::size_t bodyEnd = text_.size();
      bool holds = false;
      // Kept across lines, because a $(…) or a pair of backquotes in the body may span several.
      int substitutions = 0;
      bool backquoted = false;
      while (at_ < text_.size()) {
        const std::size_t lineStart = at_;
        std::size_t lineEnd = text_.find('\n', at_);
        if (lineEnd == std::string_view::npos) lineEnd = text_.size();
        std::string_view line = text_.substr(lineStart, lineEnd - lineStart);
        // Only the copy compared with the delimiter loses its tabs; offsets still count them. For
        // a line of tabs alone the search gives npos, and min then removes the whole line.
        if (document.stripTabs)
          line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
        if (line == document.delimiter) {
          bodyEnd = lineStart;
          at_ = std::min(lineEnd + 1, text_.size());
          break;
        }
        while (at_ < lineEnd) {
          if (document.quoted) {
            if (takeReference(Place::quotedHereDocument)) {
              holds = true;
              continue;
            }
            ++at_;
            continue;
          }
          const bool inside = substitutions > 0 || backquoted;
          if (takeReference(inside ? std::nullopt : std::optional(Place::doubleQuoted),
                            "stands inside $(\u2026) or backquotes within a here-document",
                            "set a variable to it before the here-document and use that")) {
            continue;
          }
          const char c = text_[at_];
          const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
          if (c == '\\') {
            if (escapesReference()) return;
            at_ += 2;
            continue;
          }
          if (c == '$' && next == '(') {
            ++substitutions;
            at_ += 2;
            continue;
          }
          if (c == ')' && substitutions > 0) --substitutions;
          if (c == '`') backquoted = !backquoted;
          ++at_;
        }
        if (reading_.refusal) return;
        // A backslash as the last character of the text leaves at_ one past the end; min brings it
        // back.
        at_ = std::min(lineEnd + 1, text_.size());
      }
      if (holds) {
        // Checked only for a body that holds a reference, since others are never rewritten. The
        // last reference noted is then one from this body.
        if (!isPlainDelimiter(document.delimiter)) {
          refuse(reading_.references.back().name,
                 "stands in a quoted here-document whose delimiter is not a plain word",
                 "end the here-document with a word of letters, digits and \"_\"");
          return;
        }
        reading_.quotedHereDocuments.push_back(QuotedHereDocument{
            document.wordBegin, document.wordEnd, document.delimiter, bodyBegin, bodyEnd});
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Context> stack_;
  std::vector<Pending> pending_;
  bool unclosed_ = false;
  Reading reading_;
};

// The braces keep text that follows from joining the variable's name.
std::string expansion(const std::string& variable) { return "${" + variable + "}"; }

}  // namespace

Reading read(std::string_view command) { return CommandLexer(command).read(); }

std::string placed(std::string_view command, const Reading& reading,
                   const std::function<std::string(std::size_t index)>& variable) {
  std::string result;
  result.reserve(command.size());
  std::size_t nextReference = 0;
  std::size_t at = 0;
  const auto convertingBody = [&](std::size_t position) -> bool {
    return std::any_of(reading.quotedHereDocuments.begin(), reading.quotedHereDocuments.end(),
                       [&](const QuotedHereDocument& document) {
                         // bodyEnd is where the closing delimiter's line starts, so that line is
                         // copied without escapes.
                         return position >= document.bodyBegin && position < document.bodyEnd;
                       });
  };
  while (at < command.size()) {
    // Turns <<'EOF' into <<EOF. The words listed here are never empty, as read demands a plain
    // delimiter, so `at` moves forward.
    const auto word =
        std::find_if(reading.quotedHereDocuments.begin(), reading.quotedHereDocuments.end(),
                     [&](const QuotedHereDocument& document) { return document.wordBegin == at; });
    if (word != reading.quotedHereDocuments.end()) {
      result += word->delimiter;
      at = word->wordEnd;
      continue;
    }
    // The references are in text order, so one running index is enough and `variable` is called
    // once for each, in that order.
    if (nextReference < reading.references.size() &&
        reading.references[nextReference].begin == at) {
      const Reference& reference = reading.references[nextReference];
      const std::string value = expansion(variable(nextReference));
      switch (reference.place) {
        case Place::code:
          result += "\"" + value + "\"";
          break;
        case Place::doubleQuoted:
        case Place::quotedHereDocument:
          result += value;
          break;
        case Place::singleQuoted:
          // With the variable V, 'a${vault:T}b' becomes 'a'"${V}"'b'.
          result += "'\"" + value + "\"'";
          break;
        case Place::dollarQuoted:
          result += "'\"" + value + "\"$'";
          break;
      }
      at = reference.end;
      ++nextReference;
      continue;
    }
    const char c = command[at];
    // The body now expands, so its own special characters need a backslash to stay literal: $5
    // becomes \$5. The expansions put in above skip this step and stay live.
    if ((c == '\\' || c == '$' || c == '`') && convertingBody(at)) result += '\\';
    result += c;
    ++at;
  }
  return result;
}

}  // namespace varno::CommandReferences
