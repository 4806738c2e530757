/*
 * Exercises the PNG encoder, its zlib compressor and its two checksums by decoding their output
 * with a small independent decoder kept in this same source. Encoded bytes go through DecodePng,
 * which checks the chunks, joins the IDAT data, passes it to ZlibInflate and Inflate, and then
 * undoes the row filters so that pixels can be compared with the input. The decoder helpers report
 * failure as an empty optional plus a reason in `why`, which the tests print. The decoder calls
 * png::Crc32 and png::Adler32 itself, so the checksum test pins those to fixed values separately.
 * Images and noise are computed from fixed seeds, so a failure repeats on each run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/png.h"

using namespace engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- a small inflater for what the encoder may emit: stored and fixed-Huffman blocks ----

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
    // Takes bits from the low end of each byte, and the first bit read becomes bit 0 of the
    // result. With the byte 0x05, Bits(1) gives 1 and a following Bits(2) gives 2. Running out of
    // data sets a sticky flag and returns 0 rather than failing, so callers must test overrun()
    // before they trust the output. Bits(0) returns 0 and consumes nothing, which the length and
    // distance codes without extra bits rely on.
    std::uint32_t Bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= data_.size()) {
                overrun_ = true;
                return 0;
            }
            v |= static_cast<std::uint32_t>((data_[pos_] >> bit_) & 1u) << i;
            if (++bit_ == 8) {
                bit_ = 0;
                ++pos_;
            }
        }
        return v;
    }
    // Skips the rest of a partly read byte; on a byte boundary it does nothing, so no whole byte
    // is lost.
    void Align() {
        if (bit_ != 0) {
            bit_ = 0;
            ++pos_;
        }
    }
    // Ignores the bit offset, so it is correct only on a byte boundary; Inflate calls Align first.
    std::uint8_t Byte() {
        if (pos_ >= data_.size()) {
            overrun_ = true;
            return 0;
        }
        return data_[pos_++];
    }
    bool overrun() const { return overrun_; }
    std::size_t pos() const { return pos_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    int bit_ = 0;
    bool overrun_ = false;
};

// Huffman codes arrive with their highest bit first, unlike the other fields, so the code is built
// one bit at a time by shifting left. The length decides which range applies: seven zero bits give
// 256, the end of block, and the eight bits 0x71 give 0x71 - 0x30 = 65. Past the end of the input
// the reader supplies zeros, which decode as 256, so the caller's symbol loop still ends and
// reaches its overrun check.
int FixedSymbol(BitReader& r) {
    int code = 0;
    for (int len = 1; len <= 9; ++len) {
        code = (code << 1) | static_cast<int>(r.Bits(1));
        if (len == 7 && code <= 23) return 256 + code;
        if (len == 8 && code >= 0x30 && code <= 0xBF) return code - 0x30;
        if (len == 8 && code >= 0xC0 && code <= 0xC7) return 280 + code - 0xC0;
        if (len == 9 && code >= 0x190) return 144 + code - 0x190;
    }
    return -1;
}

std::optional<Bytes> Inflate(std::span<const std::uint8_t> in, std::string& why) {
    static constexpr int kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                          33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    BitReader r(in);
    Bytes out;
    bool last = false;
    while (!last) {
        last = r.Bits(1) == 1;
        const std::uint32_t type = r.Bits(2);
        if (type == 0) {
            // A stored block's length fields start on a byte boundary, so the bits left over after
            // the 3-bit block header are dropped.
            r.Align();
            unsigned len = r.Byte();
            len |= static_cast<unsigned>(r.Byte()) << 8;
            unsigned nlen = r.Byte();
            nlen |= static_cast<unsigned>(r.Byte()) << 8;
            // The second field is the one's complement of the first. This also catches input that
            // ends here, since missing bytes read as 0 and 0 ^ 0xFFFF is not 0.
            if ((len ^ 0xFFFFu) != nlen) {
                why = "stored block length check fails";
                return std::nullopt;
            }
            for (unsigned i = 0; i < len; ++i) out.push_back(r.Byte());
        } else if (type == 1) {
            for (;;) {
                const int sym = FixedSymbol(r);
                // The fixed code can also produce 286 and 287, which have no entry in the length
                // tables and must be stopped before indexing.
                if (sym < 0 || sym > 285) {
                    why = "bad literal/length code";
                    return std::nullopt;
                }
                if (sym < 256) {
                    out.push_back(static_cast<std::uint8_t>(sym));
                    continue;
                }
                if (sym == 256) break;
                // Symbols 257 to 285 index the tables from 0. For example, 265 gives index 8, base
                // 11 and one extra bit, so the length is 11 or 12.
                const int li = sym - 257;
                const int len = kLenBase[li] + static_cast<int>(r.Bits(kLenExtra[li]));
                int dcode = 0;
                // Distance codes are five bits with the highest first, so they are assembled here
                // instead of with Bits(5), which would reverse them. Values 30 and 31 fit in five
                // bits but have no table entry.
                for (int i = 0; i < 5; ++i) dcode = (dcode << 1) | static_cast<int>(r.Bits(1));
                if (dcode > 29) {
                    why = "bad distance code";
                    return std::nullopt;
                }
                const int dist = kDistBase[dcode] + static_cast<int>(r.Bits(kDistExtra[dcode]));
                if (dist > static_cast<int>(out.size())) {
                    why = "distance reaches before the start";
                    return std::nullopt;
                }
                // The index is taken from the current size, so the source moves along with the
                // output. A match may overlap itself: distance 1 and length 5 repeats the last
                // byte five times. Copying a whole range at once would break this.
                for (int i = 0; i < len; ++i) out.push_back(out[out.size() - static_cast<std::size_t>(dist)]);
            }
        } else {
            why = "unexpected block type " + std::to_string(type);
            return std::nullopt;
        }
        // Checked once per block, because reads past the end only yield zeros and set the flag.
        if (r.overrun()) {
            why = "stream ends inside a block";
            return std::nullopt;
        }
    }
    return out;
}

// Each byte is widened to unsigned 32 bits before shifting, so a top byte of 0x80 or more does not
// land in the sign bit of an int.
std::uint32_t BigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<Bytes> ZlibInflate(std::span<const std::uint8_t> z, std::string& why) {
    // Two header bytes and four checksum bytes are the minimum; the subspan length below would
    // wrap around for shorter input.
    if (z.size() < 6) {
        why = "too short";
        return std::nullopt;
    }
    // The low nibble must name deflate, the two bytes read as one big-endian number must divide by
    // 31, and a preset dictionary is refused. For example, 0x78 0x01 is 30721 = 31 * 991 and
    // passes.
    if ((z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0 || (z[1] & 0x20)) {
        why = "bad zlib header";
        return std::nullopt;
    }
    auto data = Inflate(z.subspan(2, z.size() - 6), why);
    if (!data) return std::nullopt;
    if (BigEndian(&z[z.size() - 4]) != png::Adler32(*data)) {
        why = "Adler-32 mismatch";
        return std::nullopt;
    }
    return data;
}

// Holds tightly packed pixels, width * 4 bytes per row, and the chunk types in file order with
// repeats kept, so a test can compare the exact sequence.
struct Decoded {
    int width = 0, height = 0;
    Bytes rgba;
    std::vector<std::string> chunks;
};

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 15 the estimate is 15, the distances are 5, 5 and 0, and c is returned. The tie order is part of
// the format and must match the encoder's.
int Paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Checks the PNG's structure on the way: signature, chunk CRCs, IHDR first and IEND last.
std::optional<Decoded> DecodePng(const Bytes& file, std::string& why) {
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || !std::equal(kSig, kSig + 8, file.begin())) {
        why = "no PNG signature";
        return std::nullopt;
    }
    Decoded d;
    Bytes idat;
    std::size_t pos = 8;
    // Twelve bytes is the size of an empty chunk: length, type and CRC.
    while (pos + 12 <= file.size()) {
        const std::uint32_t len = BigEndian(&file[pos]);
        if (pos + 12 + len > file.size()) {
            why = "chunk runs past the end";
            return std::nullopt;
        }
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                               file.begin() + static_cast<std::ptrdiff_t>(pos + 8));
        const std::span<const std::uint8_t> body(&file[pos + 8], len);
        // The CRC covers the type and the data but not the length field, hence len + 4 bytes
        // starting at the type.
        if (png::Crc32(std::span<const std::uint8_t>(&file[pos + 4], len + 4)) != BigEndian(&file[pos + 8 + len])) {
            why = "CRC mismatch in " + type;
            return std::nullopt;
        }
        d.chunks.push_back(type);
        if (type == "IHDR") {
            d.width = static_cast<int>(BigEndian(&body[0]));
            d.height = static_cast<int>(BigEndian(&body[4]));
            if (body[8] != 8 || body[9] != 6 || body[10] != 0 || body[11] != 0 || body[12] != 0) {
                why = "not 8-bit RGBA without interlace";
                return std::nullopt;
            }
        } else if (type == "IDAT") {
            // IDAT bodies are pieces of a single zlib stream, so they are joined before inflating.
            idat.insert(idat.end(), body.begin(), body.end());
        }
        pos += 12 + len;
    }
    // The loop stops when fewer than 12 bytes remain, so a leftover tail shows up as pos differing
    // from the file size. The empty test must come before front() and back().
    if (pos != file.size() || d.chunks.empty() || d.chunks.front() != "IHDR" || d.chunks.back() != "IEND") {
        why = "chunks out of order or trailing bytes";
        return std::nullopt;
    }
    auto raw = ZlibInflate(idat, why);
    if (!raw) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(d.width) * 4;
    // Each row is preceded by one filter byte, so a 300x240 image must inflate to 1201 * 240 =
    // 288240 bytes.
    if (raw->size() != (rowBytes + 1) * static_cast<std::size_t>(d.height)) {
        why = "image data has the wrong size";
        return std::nullopt;
    }
    d.rgba.resize(rowBytes * static_cast<std::size_t>(d.height));
    for (int y = 0; y < d.height; ++y) {
        const std::uint8_t f = (*raw)[static_cast<std::size_t>(y) * (rowBytes + 1)];
        const std::uint8_t* src = &(*raw)[static_cast<std::size_t>(y) * (rowBytes + 1) + 1];
        std::uint8_t* row = &d.rgba[static_cast<std::size_t>(y) * rowBytes];
        const std::uint8_t* up = y > 0 ? row - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The neighbours are the same channel one pixel to the left, above, and above left,
            // with 0 outside the image. They come from already restored output, not from `raw`, so
            // rows must run top down and bytes left to right.
            const int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
            int pred = 0;
            switch (f) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: pred = Paeth(a, b, c); break;
                default: why = "bad filter type"; return std::nullopt;
            }
            // The sum wraps modulo 256, as filtering requires: 250 + 10 gives 4.
            row[i] = static_cast<std::uint8_t>(src[i] + pred);
        }
    }
    return d;
}

Bytes Noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

// An image with flat areas, gradients and noise, so every row filter has something to win.
Bytes TestImage(int w, int h, std::size_t stride) {
    Bytes px(stride * static_cast<std::size_t>(h), 0xEE);  // padding bytes past each row must be ignored
    const Bytes noise = Noise(static_cast<std::size_t>(w * h), 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4];
            // Splits the height into four bands numbered 0 to 3. With h = 23, rows 0 to 5 fall in
            // band 0 and row 6 starts band 1; a one-row image has band 0 only.
            const int band = y * 4 / h;
            p[0] = band == 0 ? 200 : band == 1 ? static_cast<std::uint8_t>(x * 3) : noise[y * w + x];
            p[1] = band == 3 ? static_cast<std::uint8_t>(x + y) : 40;
            p[2] = static_cast<std::uint8_t>(y * 2);
            p[3] = band == 2 ? 128 : 255;
        }
    return px;
}

// ---- checksums ----

TEST(PngChecksum, KnownValuesAndRunningContinuation) {
    struct Case {
        std::string text;
        std::uint32_t crc, adler;
    };
    const Case cases[] = {
        {"", 0x00000000u, 0x00000001u},
        {"123456789", 0xCBF43926u, 0x091E01DEu},
        {"Wikipedia", 0xADAAC02Eu, 0x11E60398u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x5BDC0FDAu},
    };
    for (const Case& c : cases) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(png::Crc32(bytes), c.crc) << c.text;
        EXPECT_EQ(png::Adler32(bytes), c.adler) << c.text;
        const std::size_t half = bytes.size() / 2;
        // Passing the first half's result as the second argument must continue the sum as if the
        // input had never been split.
        EXPECT_EQ(png::Crc32(bytes.subspan(half), png::Crc32(bytes.first(half))), c.crc) << c.text;
        EXPECT_EQ(png::Adler32(bytes.subspan(half), png::Adler32(bytes.first(half))), c.adler) << c.text;
    }
    // Adler sums must be reduced before they overflow: a long run of 0xFF.
    const Bytes ff(100000, 0xFF);
    // Reference sum reduced at every step, so it cannot overflow. Unreduced, b would reach about
    // 1.3e12 here, far beyond 32 bits.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : ff) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(png::Adler32(ff), (b << 16) | a);
}

// ---- zlib ----

TEST(PngZlib, RoundTripsInBothModes) {
    Bytes longRun(70000, 0);
    Bytes farRepeat = Noise(40000, 3);  // repeats of 33 KB, beyond the window
    farRepeat.insert(farRepeat.end(), farRepeat.begin(), farRepeat.begin() + 20000);
    Bytes pattern;
    for (int i = 0; i < 5000; ++i) pattern.push_back(static_cast<std::uint8_t>("abcabd"[i % 6]));
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"two bytes", {1, 2}},
        {"a block and a bit (stored splits at 65535)", Noise(65536, 1)},
        {"long zero run", longRun},
        {"noise", Noise(5000, 2)},
        {"far repeat", farRepeat},
        {"short pattern", pattern},
    };
    for (const auto& c : cases) {
        for (png::Compression mode : {png::Compression::Stored, png::Compression::Deflate}) {
            const Bytes z = png::ZlibCompress(c.data, mode);
            std::string why;
            auto back = ZlibInflate(z, why);
            ASSERT_TRUE(back) << c.name << ": " << why;
            EXPECT_EQ(*back, c.data) << c.name << (mode == png::Compression::Stored ? " stored" : " deflate");
        }
    }
    // A match covers at most 258 bytes, so 70000 zeros need about 272 of them, which still fits
    // well under the limit. Stored mode must come out larger than its input because of the header,
    // block lengths and checksum.
    EXPECT_LT(png::ZlibCompress(longRun, png::Compression::Deflate).size(), 1000u);
    EXPECT_GT(png::ZlibCompress(longRun, png::Compression::Stored).size(), longRun.size());
}

// ---- PNG ----

TEST(PngEncode, DecodesBackToThePixelsWithValidChunks) {
    const struct {
        int w, h;
        std::size_t stride;
        png::Compression mode;
    } cases[] = {
        {1, 1, 4, png::Compression::Deflate},
        {37, 23, 37 * 4, png::Compression::Deflate},
        {37, 23, 37 * 4 + 12, png::Compression::Stored},  // padded rows
        {300, 240, 300 * 4, png::Compression::Deflate},    // IDAT larger than one stored block
        {300, 240, 300 * 4, png::Compression::Stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " stride " << c.stride);
        const Bytes px = TestImage(c.w, c.h, c.stride);
        Bytes file;
        std::string error;
        ASSERT_TRUE(png::Encode({px.data(), c.w, c.h, c.stride}, file, &error, c.mode)) << error;
        std::string why;
        auto d = DecodePng(file, why);
        ASSERT_TRUE(d) << why;
        EXPECT_EQ(d->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        ASSERT_EQ(d->width, c.w);
        ASSERT_EQ(d->height, c.h);
        // Compared row by row because the source may have padding that the decoded image lacks:
        // with stride 160 and width 37, row y starts at y * 160 in one and y * 148 in the other.
        for (int y = 0; y < c.h; ++y)
            ASSERT_TRUE(std::equal(d->rgba.begin() + y * c.w * 4, d->rgba.begin() + (y + 1) * c.w * 4,
                                   px.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * c.stride)))
                << "row " << y;
    }
}

TEST(PngEncode, FlatScreensCompressFarBelowTheirRawSize) {
    const int w = 360, h = 640;
    Bytes px(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool panel = x > 40 && x < 320 && y > 200 && y < 300;
            std::uint8_t* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = panel ? 240 : 20;
            p[1] = panel ? 140 : 30;
            p[2] = panel ? 20 : 60;
            p[3] = 255;
        }
    Bytes file;
    // Stride 0 is taken as tightly packed rows, here 1440 bytes, and a null error pointer is
    // accepted.
    ASSERT_TRUE(png::Encode({px.data(), w, h, 0}, file, nullptr));
    // The raw size is 921600 bytes, so the limit is 18432.
    EXPECT_LT(file.size(), px.size() / 50);
    std::string why;
    auto d = DecodePng(file, why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->rgba, px);
}

TEST(PngEncode, RefusesImagesItCannotEncode) {
    // Only 16 bytes back these views, enough for 2x2 pixels, so the 70000-wide case has to be
    // refused before any pixel is read. The last case gives 4 bytes per row where two pixels need
    // 8.
    const Bytes px(16, 0);
    const struct {
        png::ImageView view;
        const char* mentions;
    } cases[] = {
        {{nullptr, 2, 2, 0}, "empty"},
        {{px.data(), 0, 2, 0}, "empty"},
        {{px.data(), 2, -1, 0}, "empty"},
        {{px.data(), 70000, 1, 0}, "too large"},
        {{px.data(), 2, 2, 4}, "stride"},
    };
    for (const auto& c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(png::Encode(c.view, out, &error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(PngWrite, WritesAFileOrSaysWhyNot) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "png_write_test";
    std::filesystem::create_directories(dir);
    const Bytes px = TestImage(8, 8, 32);
    std::string error;
    ASSERT_TRUE(png::Write(dir / "ok.png", {px.data(), 8, 8, 0}, &error)) << error;
    std::ifstream in(dir / "ok.png", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    auto d = DecodePng(file, why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->rgba, px);

    const struct {
        std::filesystem::path file;
        const char* reason;
    } bad[] = {
        {dir / "missing" / "x.png", "No such file or directory"},
        {dir, "Is a directory"},
    };
    for (const auto& b : bad) {
        // Cleared so that a message from the previous case cannot satisfy the checks below.
        error.clear();
        EXPECT_FALSE(png::Write(b.file, {px.data(), 8, 8, 0}, &error));
        EXPECT_NE(error.find(b.file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
