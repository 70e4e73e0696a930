#pragma once
// The command grammar: one client line to its tag and a syntax tree of the
// method and its arguments. No meaning is given here; the session engine
// checks names, counts and types.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outside/ippd/framer.h"

namespace ippd {

enum class TagKind {
    kInvalid,  // wrong length or character, 00000, E0000
    kCommand,  // 00001-99999: the normal queue
    kEvent,    // E0001-E9999: the fast queue
};

// The kind of tag text is, by its form alone.
TagKind ClassifyTag(std::string_view tag);

enum class NodeKind {
    kNumber,    // text is the literal as written, number its value (an infinity
                // beyond a double's range)
    kString,    // text is the contents between the quotes
    kName,      // an enumerator such as PartCsy
    kEventTag,  // E0010, as StopDaemon takes it
    kProperty,  // name(args): X(), Tool.PtMeasPar.Approach(10), Format(X(), Y())
};

struct Node {
    NodeKind kind = NodeKind::kName;
    std::uint32_t pos = 0;  // the text: a range of ParsedLine::line
    std::uint32_t len = 0;
    double number = 0.0;
    // One past the last node of this node's subtree: the nodes are kept in
    // preorder, so a property's arguments follow it and its next sibling
    // starts at end.
    std::uint32_t end = 0;
};

struct ParsedLine {
    std::string line;  // the line's text; nodes and name point into it
    TagKind tagKind = TagKind::kInvalid;
    bool spaceAtSix = false;
    bool tooLong = false;
    // The method name, when one could be read ("GoTo", "XX.Foo"); empty else.
    std::uint32_t namePos = 0;
    std::uint32_t nameLen = 0;
    // 0, or the error the line's form earns, in order of precedence:
    // 0007 illegal character, 0008 too long, 0502 syntax, 0507 text after the
    // final ')', 0509 malformed number or string.
    int error = 0;
    // The method's arguments and their subtrees, preorder; empty when the
    // line's form earns an error.
    std::vector<Node> nodes;
    std::uint32_t argCount = 0;

    std::string_view Tag() const { return std::string_view(line).substr(0, 5); }
    std::string_view Name() const { return std::string_view(line).substr(namePos, nameLen); }
    std::string_view Text(const Node& node) const {
        return std::string_view(line).substr(node.pos, node.len);
    }
    // Children of node index i (or the top-level arguments, i = kTop):
    // iterate with FirstChild / NextSibling until End.
    static constexpr std::uint32_t kTop = UINT32_MAX;
    std::uint32_t FirstChild(std::uint32_t i) const { return i == kTop ? 0 : i + 1; }
    std::uint32_t End(std::uint32_t i) const {
        return i == kTop ? static_cast<std::uint32_t>(nodes.size()) : nodes[i].end;
    }
    std::uint32_t NextSibling(std::uint32_t i) const { return nodes[i].end; }
    std::uint32_t ChildCount(std::uint32_t i) const;
};

// Reads a framed line into out (reusing its storage). Never fails: what is
// wrong with the line is in out's fields.
void ParseLine(const FramedLine& in, ParsedLine& out);

// The deepest nesting of properties accepted: deeper lines get 0502, so a
// hostile line cannot exhaust the stack.
inline constexpr int kMaxNesting = 16;

}  // namespace ippd
