/*
 * Turns a framed line into a tag kind, a method name and a flat list of argument nodes. ParseLine
 * resets the output, classifies the first five characters and, if a space follows a valid tag,
 * runs a recursive descent parser over the rest; Arguments and Argument call each other for nested
 * properties. The nodes hold offsets into the line's text, so that text must stay unchanged while
 * they are in use. The parser gathers errors in two fields, and ParseLine ranks them below what
 * the framer found.
 */
#include "outside/ippd/syntax.h"

#include <charconv>
#include <limits>

#include "outside/ippd/errors.h"

namespace ippd {
namespace {

// The longest mantissa; the exponent's digits do not count.
constexpr int kMaxMantissaDigits = 16;
// Three digits already reach past a double's range, about 1e308, so NumberValue has to deal with
// overflow and underflow.
constexpr int kMaxExponentDigits = 3;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNumberStart(char c) {
    return IsDigit(c) || c == '+' || c == '-' || c == '.';
}

// Covers the characters a number may hold, in whatever order: Argument takes 1-2 as one token,
// which is then a malformed number and not a syntax error.
bool IsNumberChar(char c) {
    return IsNumberStart(c) || c == 'e' || c == 'E';
}

// Whether text is a number of the grammar with at most 16 mantissa digits.
bool WellFormedNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // Leading zeros count as mantissa digits too. 5. and .5 pass with one digit; a lone . has none
    // and fails.
    if (digits == 0 || digits > kMaxMantissaDigits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        int exponent = 0;
        while (i < text.size() && IsDigit(text[i])) ++i, ++exponent;
        if (exponent == 0 || exponent > kMaxExponentDigits) return false;
    }
    return i == text.size();
}

// The value of a well-formed number. Beyond a double's range it is an
// infinity of its sign, which every command refuses; below it, zero.
double NumberValue(std::string_view text) {
    // from_chars does not accept a leading plus sign, though the grammar does.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // A mantissa of at most 16 digits overflows only with a positive
        // exponent, and underflows only with a negative one.
        const std::size_t e = text.find_first_of("eE");
        // from_chars leaves value alone when out of range, so the sign of the exponent decides:
        // 1e999 becomes infinity, -1e-999 becomes -0.0.
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        const bool negative = !text.empty() && text.front() == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    return value;
}

// One pass over one line, with pos_ as the cursor the methods share. Syntax errors stop the parse;
// a malformed number or an empty string is only noted, so a syntax error further on still takes
// precedence.
class Parser {
public:
    explicit Parser(ParsedLine& out) : out_(out), s_(out.line) {}

    void Method() {
        // Skips the five tag characters and the space, which ParseLine has checked. A second space
        // is not skipped and fails in Name.
        pos_ = 6;
        if (!Name()) return Fail(kIncorrectArguments);
        out_.namePos = static_cast<std::uint32_t>(nameStart_);
        out_.nameLen = static_cast<std::uint32_t>(pos_ - nameStart_);
        if (!Arguments(0, &out_.argCount)) return;
        SkipSpaces();
        // The grammar has nothing after the final ")".
        if (pos_ != s_.size()) Fail(kIllegalCommand);
    }

    int Error() const { return syntaxError_ != 0 ? syntaxError_ : valueError_; }

private:
    // basicname { "." basicname }; leaves pos_ after it, nameStart_ at its start.
    bool Name() {
        nameStart_ = pos_;
        for (;;) {
            if (pos_ >= s_.size() || !IsAlpha(s_[pos_])) return false;
            while (pos_ < s_.size() && (IsAlpha(s_[pos_]) || IsDigit(s_[pos_]))) ++pos_;
            if (pos_ >= s_.size() || s_[pos_] != '.') return true;
            ++pos_;
        }
    }

    void SkipSpaces() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    // lpar [ argument { comma argument } ] rpar. False after a failure.
    bool Arguments(int depth, std::uint32_t* count) {
        SkipSpaces();
        if (pos_ >= s_.size() || s_[pos_] != '(') return Fail(kIncorrectArguments), false;
        ++pos_;
        SkipSpaces();
        // Only an empty list may close here. After a comma the loop wants another argument, so
        // (1,) fails in Argument.
        if (pos_ < s_.size() && s_[pos_] == ')') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (!Argument(depth)) return false;
            ++*count;
            SkipSpaces();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                SkipSpaces();
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ')') {
                ++pos_;
                return true;
            }
            return Fail(kIncorrectArguments), false;
        }
    }

    bool Argument(int depth) {
        if (pos_ >= s_.size()) return Fail(kIncorrectArguments), false;
        const char c = s_[pos_];
        const auto index = static_cast<std::uint32_t>(out_.nodes.size());
        // This reference is good only until nodes grows: a nested Arguments call may move the
        // vector, which is why later lines go through nodes[index].
        Node& node = out_.nodes.emplace_back();
        if (c == '"') {
            const std::size_t close = s_.find('"', pos_ + 1);
            if (close == std::string_view::npos) {
                // Nothing after an unterminated string can be read.
                valueError_ = kBadArgument;
                out_.nodes.pop_back();
                return false;
            }
            node.kind = NodeKind::kString;
            Range(node, pos_ + 1, close);
            if (close == pos_ + 1 && valueError_ == 0) valueError_ = kBadArgument;
            pos_ = close + 1;
        } else if (IsNumberStart(c)) {
            const std::size_t start = pos_;
            while (pos_ < s_.size() && IsNumberChar(s_[pos_])) ++pos_;
            node.kind = NodeKind::kNumber;
            Range(node, start, pos_);
            const std::string_view text = s_.substr(start, pos_ - start);
            if (WellFormedNumber(text)) {
                node.number = NumberValue(text);
            } else if (valueError_ == 0) {
                valueError_ = kBadArgument;
            }
        } else if (IsAlpha(c)) {
            if (!Name()) return Fail(kIncorrectArguments), false;
            // Taken before Arguments runs, because nested names overwrite nameStart_.
            Range(node, nameStart_, pos_);
            const std::size_t afterName = pos_;
            SkipSpaces();
            if (pos_ < s_.size() && s_[pos_] == '(') {
                // The method's own arguments are at depth 0, so 15 properties inside one another
                // pass and a sixteenth fails.
                if (depth + 1 >= kMaxNesting) return Fail(kIncorrectArguments), false;
                out_.nodes[index].kind = NodeKind::kProperty;
                std::uint32_t children = 0;
                if (!Arguments(depth + 1, &children)) return false;
            } else {
                // Gives back the spaces skipped in the search for a parenthesis; with them, E0010
                // and a space would be six characters long and no event tag.
                pos_ = afterName;
                const std::string_view name = s_.substr(nameStart_, pos_ - nameStart_);
                if (name.find('.') != std::string_view::npos) {
                    // A property path needs its "()".
                    return Fail(kIncorrectArguments), false;
                }
                out_.nodes[index].kind = ClassifyTag(name) == TagKind::kEvent && name.size() == 5
                                             ? NodeKind::kEventTag
                                             : NodeKind::kName;
            }
        } else {
            return Fail(kIncorrectArguments), false;
        }
        // The subtree is complete now. With Format(X(), Y()) as the first argument, Format gets
        // end 3, X end 2 and Y end 3; a node without children ends at its own index plus one.
        out_.nodes[index].end = static_cast<std::uint32_t>(out_.nodes.size());
        return true;
    }

    void Range(Node& node, std::size_t from, std::size_t to) {
        node.pos = static_cast<std::uint32_t>(from);
        node.len = static_cast<std::uint32_t>(to - from);
    }

    void Fail(int code) {
        if (syntaxError_ == 0) syntaxError_ = code;
    }

    ParsedLine& out_;
    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t nameStart_ = 0;
    int syntaxError_ = 0;
    int valueError_ = 0;
};

// A name at the start of text, for the F3 of an error on a line whose tag
// cannot be read: the word after the first space.
void NameAfterFirstSpace(ParsedLine& out) {
    const std::string_view s = out.line;
    std::size_t i = s.find(' ');
    if (i == std::string_view::npos) return;
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    if (i >= s.size() || !IsAlpha(s[i])) return;
    while (i < s.size() && (IsAlpha(s[i]) || IsDigit(s[i]) || s[i] == '.')) ++i;
    out.namePos = static_cast<std::uint32_t>(start);
    out.nameLen = static_cast<std::uint32_t>(i - start);
}

}  // namespace

TagKind ClassifyTag(std::string_view tag) {
    if (tag.size() != 5) return TagKind::kInvalid;
    const bool event = tag[0] == 'E';
    bool zero = true;
    for (std::size_t i = event ? 1 : 0; i < 5; ++i) {
        if (!IsDigit(tag[i])) return TagKind::kInvalid;
        zero = zero && tag[i] == '0';
    }
    if (zero) return TagKind::kInvalid;
    return event ? TagKind::kEvent : TagKind::kCommand;
}

// Jumps from sibling to sibling, so nested arguments are not counted; a leaf gives 0 because its
// end is i + 1.
std::uint32_t ParsedLine::ChildCount(std::uint32_t i) const {
    std::uint32_t count = 0;
    for (std::uint32_t c = FirstChild(i); c < End(i); c = NextSibling(c)) ++count;
    return count;
}

void ParseLine(const FramedLine& in, ParsedLine& out) {
    out.line.assign(in.text);
    out.nodes.clear();
    out.argCount = 0;
    out.namePos = 0;
    out.nameLen = 0;
    out.error = 0;
    out.tooLong = in.tooLong;
    out.tagKind = ClassifyTag(std::string_view(out.line).substr(0, 5));
    out.spaceAtSix = out.line.size() > 5 && out.line[5] == ' ';
    // error stays 0 on this path, so a caller has to look at tagKind and spaceAtSix before it
    // relies on error.
    if (out.tagKind == TagKind::kInvalid || !out.spaceAtSix) {
        NameAfterFirstSpace(out);
        return;
    }
    Parser parser(out);
    // Runs even if the framer has flagged the line, so that out still gets the method's name.
    parser.Method();
    if (in.illegalByte) {
        out.error = kIllegalCharacter;
    } else if (in.tooLong) {
        out.error = kProtocolError;
    } else {
        out.error = parser.Error();
    }
    // A line that does not read has no tree: what was read of it is left
    // half built.
    if (out.error != 0) {
        out.nodes.clear();
        out.argCount = 0;
    }
    // Method gives up on a name that breaks the grammar or starts late; with two spaces between
    // 00001 and GoTo() this still finds GoTo.
    if (out.nameLen == 0) NameAfterFirstSpace(out);
}

}  // namespace ippd
