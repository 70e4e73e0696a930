#pragma once
// TrueType fonts made by the tests themselves, so that a test of text
// metrics does not depend on the fonts of the machine it runs on (and no font
// file of anyone else's is copied into the project). Each glyph is a plain
// box; what matters is its advance. Register the bytes with
// QFontDatabase::addApplicationFontFromData and use the family name given.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kovra_test {

// The characters of the font and each one's advance, in units of 1/1000 em.
struct FontGlyphs {
    QString family;
    std::map<char32_t, int> advances;
    bool postSaysFixed = false;  // the post table's isFixedPitch
};

namespace font_detail {

class Bytes {
public:
    void U8(unsigned v) { data_.push_back(static_cast<char>(v & 0xFF)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v);
    }
    void I16(int v) { U16(static_cast<unsigned>(static_cast<std::uint16_t>(v))); }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Append(const std::string& other) { data_ += other; }
    void Pad4() {
        while (data_.size() % 4 != 0) U8(0);
    }
    std::size_t Size() const { return data_.size(); }
    const std::string& Data() const { return data_; }

private:
    std::string data_;
};

inline unsigned Log2Floor(unsigned v) {
    unsigned log = 0;
    while ((2u << log) <= v) ++log;
    return log;
}

inline std::uint32_t CheckSum(const std::string& table) {
    std::uint32_t sum = 0;
    std::string padded = table;
    while (padded.size() % 4 != 0) padded.push_back('\0');
    for (std::size_t i = 0; i < padded.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            word = (word << 8) | static_cast<unsigned char>(padded[i + j]);
        }
        sum += word;
    }
    return sum;
}

}  // namespace font_detail

// A whole font file: the tables head, hhea, maxp, OS/2, hmtx, cmap, loca,
// glyf, name and post, every glyph a box of its advance's width (the space
// and the .notdef glyph empty).
inline QByteArray MakeFont(const FontGlyphs& glyphs) {
    using font_detail::Bytes;
    constexpr int kEm = 1000;
    constexpr int kAscent = 800;
    constexpr int kDescent = 200;
    // Glyph 0 is .notdef; then the characters in code order.
    std::vector<std::pair<char32_t, int>> chars(glyphs.advances.begin(), glyphs.advances.end());
    const unsigned count = static_cast<unsigned>(chars.size()) + 1;
    int widest = 0;
    for (const auto& [c, advance] : chars) widest = std::max(widest, advance);

    Bytes glyf;
    Bytes loca;
    Bytes hmtx;
    loca.U32(0);
    hmtx.U16(500);
    hmtx.I16(0);
    loca.U32(0);  // .notdef: no outline
    for (const auto& [c, advance] : chars) {
        hmtx.U16(static_cast<unsigned>(advance));
        hmtx.I16(advance > 100 ? 50 : 0);
        if (c != U' ' && advance > 100) {
            const int left = 50;
            const int right = advance - 50;
            glyf.I16(1);  // one contour
            glyf.I16(left);
            glyf.I16(0);
            glyf.I16(right);
            glyf.I16(700);
            glyf.U16(3);                                // its last point
            glyf.U16(0);                                // no instructions
            for (int i = 0; i < 4; ++i) glyf.U8(0x01);  // on the curve, 16-bit deltas
            for (int dx : {left, 0, right - left, 0}) glyf.I16(dx);
            for (int dy : {0, 700, 0, -700}) glyf.I16(dy);
            glyf.Pad4();
        }
        loca.U32(static_cast<std::uint32_t>(glyf.Size()));
    }

    Bytes head;
    head.U32(0x00010000);
    head.U32(0x00010000);
    head.U32(0);  // checkSumAdjustment, set below
    head.U32(0x5F0F3CF5);
    head.U16(0x000B);
    head.U16(kEm);
    for (int i = 0; i < 4; ++i) head.U32(0);  // created, modified
    head.I16(0);
    head.I16(-kDescent);
    head.I16(widest);
    head.I16(kAscent);
    head.U16(0);  // macStyle
    head.U16(8);  // lowestRecPPEM
    head.I16(2);
    head.I16(1);  // long offsets in loca
    head.I16(0);

    Bytes hhea;
    hhea.U32(0x00010000);
    hhea.I16(kAscent);
    hhea.I16(-kDescent);
    hhea.I16(0);
    hhea.U16(static_cast<unsigned>(widest));
    hhea.I16(0);
    hhea.I16(0);
    hhea.I16(widest);
    hhea.I16(1);
    hhea.I16(0);
    hhea.I16(0);
    for (int i = 0; i < 4; ++i) hhea.I16(0);
    hhea.I16(0);
    hhea.U16(count);

    Bytes maxp;
    maxp.U32(0x00010000);
    maxp.U16(count);
    maxp.U16(4);  // points
    maxp.U16(1);  // contours
    maxp.U16(0);
    maxp.U16(0);
    maxp.U16(2);  // zones
    for (int i = 0; i < 8; ++i) maxp.U16(0);

    Bytes os2;
    os2.U16(4);
    os2.I16(chars.empty() ? 500 : chars.front().second);
    os2.U16(400);  // regular weight
    os2.U16(5);    // normal width
    os2.U16(0);    // installable
    for (int v : {650, 600, 0, 75, 650, 600, 0, 350}) os2.I16(v);
    os2.I16(50);
    os2.I16(250);
    os2.I16(0);
    for (int i = 0; i < 10; ++i) os2.U8(0);  // panose: any
    os2.U32(1);                              // Basic Latin
    os2.U32(0);
    os2.U32(0);
    os2.U32(0);
    os2.Append("KVRA");
    os2.U16(0x40);  // regular
    os2.U16(chars.empty() ? 0x20 : std::min<unsigned>(0xFFFF, chars.front().first));
    os2.U16(chars.empty() ? 0x20 : std::min<unsigned>(0xFFFF, chars.back().first));
    os2.I16(kAscent);
    os2.I16(-kDescent);
    os2.I16(0);
    os2.U16(kAscent);
    os2.U16(kDescent);
    os2.U32(1);  // Latin 1
    os2.U32(0);
    os2.I16(500);
    os2.I16(700);
    os2.U16(0);
    os2.U16(0x20);
    os2.U16(1);

    // One segment a character, and the closing one.
    Bytes cmap;
    const unsigned segments = static_cast<unsigned>(chars.size()) + 1;
    const unsigned searchRange = 2u << font_detail::Log2Floor(segments);
    cmap.U16(0);
    cmap.U16(1);
    cmap.U16(3);
    cmap.U16(1);
    cmap.U32(12);
    cmap.U16(4);
    cmap.U16(16 + 8 * segments);
    cmap.U16(0);
    cmap.U16(2 * segments);
    cmap.U16(searchRange);
    cmap.U16(font_detail::Log2Floor(searchRange / 2));
    cmap.U16(2 * segments - searchRange);
    for (const auto& [c, advance] : chars) cmap.U16(static_cast<unsigned>(c));
    cmap.U16(0xFFFF);
    cmap.U16(0);
    for (const auto& [c, advance] : chars) cmap.U16(static_cast<unsigned>(c));
    cmap.U16(0xFFFF);
    unsigned glyph = 1;
    for (const auto& [c, advance] : chars) cmap.U16((glyph++ - static_cast<unsigned>(c)) & 0xFFFF);
    cmap.U16(1);
    for (unsigned i = 0; i < segments; ++i) cmap.U16(0);

    Bytes name;
    const std::string family = glyphs.family.toStdString();
    std::string postScript = family;
    postScript.erase(std::remove(postScript.begin(), postScript.end(), ' '), postScript.end());
    const std::vector<std::pair<unsigned, std::string>> names = {
        {1, family}, {2, "Regular"}, {4, family}, {6, postScript}};
    name.U16(0);
    name.U16(static_cast<unsigned>(names.size()));
    name.U16(static_cast<unsigned>(6 + 12 * names.size()));
    Bytes strings;
    for (const auto& [id, text] : names) {
        name.U16(3);
        name.U16(1);
        name.U16(0x409);
        name.U16(id);
        name.U16(static_cast<unsigned>(2 * text.size()));
        name.U16(static_cast<unsigned>(strings.Size()));
        for (char c : text) strings.U16(static_cast<unsigned char>(c));
    }
    name.Append(strings.Data());

    Bytes post;
    post.U32(0x00030000);
    post.U32(0);
    post.I16(-100);
    post.I16(50);
    post.U32(glyphs.postSaysFixed ? 1 : 0);
    for (int i = 0; i < 4; ++i) post.U32(0);

    // Tables in tag order, each on a four-byte boundary.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"OS/2", os2.Data()},  {"cmap", cmap.Data()}, {"glyf", glyf.Data()}, {"head", head.Data()},
        {"hhea", hhea.Data()}, {"hmtx", hmtx.Data()}, {"loca", loca.Data()}, {"maxp", maxp.Data()},
        {"name", name.Data()}, {"post", post.Data()}};
    const unsigned tableCount = static_cast<unsigned>(tables.size());
    const unsigned tableRange = 16u << font_detail::Log2Floor(tableCount);
    Bytes file;
    file.U32(0x00010000);
    file.U16(tableCount);
    file.U16(tableRange);
    file.U16(font_detail::Log2Floor(tableCount));
    file.U16(16 * tableCount - tableRange);
    std::uint32_t offset = 12 + 16 * tableCount;
    std::size_t headAt = 0;
    for (const auto& [tag, data] : tables) {
        file.Append(tag);
        file.U32(font_detail::CheckSum(data));
        if (tag == "head") headAt = offset;
        file.U32(offset);
        file.U32(static_cast<std::uint32_t>(data.size()));
        offset += static_cast<std::uint32_t>((data.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, data] : tables) {
        file.Append(data);
        file.Pad4();
    }
    std::string bytes = file.Data();
    const std::uint32_t adjustment = 0xB1B0AFBAu - font_detail::CheckSum(bytes);
    for (int i = 0; i < 4; ++i) {
        bytes[headAt + 8 + i] = static_cast<char>((adjustment >> (24 - 8 * i)) & 0xFF);
    }
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The printable ASCII characters, each with the advance given.
inline std::map<char32_t, int> AsciiAdvances(const std::function<int(char32_t)>& advanceOf) {
    std::map<char32_t, int> advances;
    for (char32_t c = U' '; c <= U'~'; ++c) advances[c] = advanceOf(c);
    return advances;
}

}  // namespace kovra_test
