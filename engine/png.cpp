// Screenshots of a full screen go through the matcher byte by byte; debug builds optimise this file too.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O3")
#endif
#include "engine/png.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine::png {

// Debug builds do not inline on their own; the per-byte helpers must be.
#if defined(__GNUC__)
#define SHIFTRACE_BYTE_INLINE [[gnu::always_inline]] inline
#else
#define SHIFTRACE_BYTE_INLINE inline
#endif

namespace {

// Each entry is what one byte does to the CRC after eight shift steps with the reversed CRC-32
// polynomial, so Crc32 can take a byte at a time.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Deflate's length and distance alphabets (RFC 1951, 3.2.5).
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Must be a power of two, because positions are masked with kWindow - 1 to find their slot in the
// chain.
constexpr int kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 32;

// Collects bits and hands out whole bytes. Fewer than 8 bits are left over after a call to Bits(),
// so the 64-bit store has room for the next value. The last partial byte appears only after
// Flush().
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    // Value bits go out least significant first, as deflate packs everything but Huffman codes.
    SHIFTRACE_BYTE_INLINE void Bits(std::uint32_t value, int count) {
        acc_ |= static_cast<std::uint64_t>(value) << n_;
        n_ += count;
        while (n_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            n_ -= 8;
        }
    }
    // Huffman codes go out most significant bit first.
    SHIFTRACE_BYTE_INLINE void Code(std::uint32_t code, int length) {
        std::uint32_t r = 0;
        // Reverses the code, because Bits() sends the low bit first: 110 of length 3 becomes 011.
        for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
        Bits(r, length);
    }
    void Flush() {
        if (n_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_));
        acc_ = 0;
        n_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    int n_ = 0;
};

// The fixed codes fall into four ranges of 8, 9, 7 and 8 bits. Literal 65 goes out as 0x71 in 8
// bits, and 256, the end of the block, as seven zeros.
SHIFTRACE_BYTE_INLINE void FixedSymbol(BitWriter& w, int sym) {
    if (sym < 144) w.Code(0x30 + sym, 8);
    else if (sym < 256) w.Code(0x190 + (sym - 144), 9);
    else if (sym < 280) w.Code(sym - 256, 7);
    else w.Code(0xC0 + (sym - 280), 8);
}

// Takes lengths from 3 to 258 and distances from 1 to 32768; smaller values would run the searches
// off the front of the tables. Length 20 has base 19 at index 12, so symbol 269 and then 1 in two
// extra bits. Distance 100 has base 97 at index 13, then 3 in five bits.
void FixedMatch(BitWriter& w, int length, int distance) {
    int li = 28;
    while (kLengthBase[li] > length) --li;
    FixedSymbol(w, 257 + li);
    if (kLengthExtra[li]) w.Bits(static_cast<std::uint32_t>(length - kLengthBase[li]), kLengthExtra[li]);
    int di = 29;
    while (kDistBase[di] > distance) --di;
    w.Code(static_cast<std::uint32_t>(di), 5);
    if (kDistExtra[di]) w.Bits(static_cast<std::uint32_t>(distance - kDistBase[di]), kDistExtra[di]);
}

// Reads three bytes, so callers check that many are left. The top 15 bits of the product pick one
// of 32768 heads.
SHIFTRACE_BYTE_INLINE int Hash3(const std::uint8_t* p) {
    const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return static_cast<int>((v * 2654435761u) >> (32 - kHashBits));
}

// Chains position p into the matcher's hash table (heads per hash, previous position per window slot).
SHIFTRACE_BYTE_INLINE void Insert(const std::uint8_t* in, int n, int p, int* head, int* prev) {
    if (p + kMinMatch > n) return;
    const int h = Hash3(in + p);
    // Overwrites the link of the position 32768 earlier, which is out of reach from then on.
    prev[p & (kWindow - 1)] = head[h];
    head[h] = p;
}

void DeflateFixed(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
    BitWriter w(out);
    w.Bits(1, 1);  // final block
    w.Bits(1, 2);  // fixed Huffman codes
    const int n = static_cast<int>(input.size());
    const std::uint8_t* in = input.data();
    std::vector<int> headStore(1u << kHashBits, -1);
    std::vector<int> prevStore(kWindow, -1);
    int* head = headStore.data();
    int* prev = prevStore.data();
    int i = 0;
    while (i < n) {
        int bestLen = 0, bestDist = 0;
        if (i + kMinMatch <= n) {
            const int maxLen = std::min(kMaxMatch, n - i);
            int cand = head[Hash3(in + i)];
            // The walk goes from newer to older positions and ends at an empty link, beyond the
            // window or when the budget is spent.
            for (int chain = kMaxChain; cand >= 0 && i - cand <= kWindow && chain > 0; --chain) {
                // A candidate can only beat the best match if it also agrees at index bestLen, so
                // others are skipped cheaply. A match of maxLen breaks out, so bestLen stays
                // inside the input.
                if (in[cand + bestLen] == in[i + bestLen]) {
                    int len = 0;
                    while (len < maxLen && in[cand + len] == in[i + len]) ++len;
                    // A tie keeps the earlier find, which is nearer and can need fewer extra bits.
                    if (len > bestLen) {
                        bestLen = len;
                        bestDist = i - cand;
                        if (len == maxLen) break;
                    }
                }
                const int next = prev[cand & (kWindow - 1)];
                if (next >= cand) break;  // the slot was reused by a newer position
                cand = next;
            }
        }
        if (bestLen >= kMinMatch) {
            FixedMatch(w, bestLen, bestDist);
            // Positions inside the match are chained too, so later matches can start there.
            for (int k = 0; k < bestLen; ++k) Insert(in, n, i + k, head, prev);
            i += bestLen;
        } else {
            FixedSymbol(w, in[i]);
            Insert(in, n, i, head, prev);
            ++i;
        }
    }
    FixedSymbol(w, 256);
    w.Flush();
}

// Copies the input in blocks of up to 65535 bytes, each with its length and the complement of it,
// low byte first. 70000 bytes make blocks of 65535 and 4465. The do loop gives empty input one
// final block of length 0.
void DeflateStored(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    std::size_t pos = 0;
    do {
        const std::size_t len = std::min<std::size_t>(65535, in.size() - pos);
        const bool last = pos + len == in.size();
        out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00, then padding to the byte
        out.push_back(static_cast<std::uint8_t>(len));
        out.push_back(static_cast<std::uint8_t>(len >> 8));
        out.push_back(static_cast<std::uint8_t>(~len));
        out.push_back(static_cast<std::uint8_t>(~len >> 8));
        out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                   in.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
    } while (pos < in.size());
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The length counts the data alone, while the CRC covers type and data. The place of the type is
// kept as an index because the inserts may move the storage.
void Chunk(std::vector<std::uint8_t>& out, const char type[4], std::span<const std::uint8_t> data) {
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc32(std::span(out).subspan(typeAt, 4 + data.size())));
}

// Picks whichever of left, above and upper left is nearest to a + b - c; ties go in that order,
// which decoders share. For 10, 20 and 15 the estimate is 15, so c wins.
SHIFTRACE_BYTE_INLINE int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters every row with whichever of the five filters leaves the smallest sum of magnitudes, the usual
// heuristic; flat areas come out as runs of zeros that the matcher swallows.
std::vector<std::uint8_t> FilterRows(const ImageView& img) {
    const std::size_t rowBytes = static_cast<std::size_t>(img.width) * 4;
    std::vector<std::uint8_t> out;
    out.reserve((rowBytes + 1) * static_cast<std::size_t>(img.height));
    std::vector<std::uint8_t> zero(rowBytes, 0);
    std::vector<std::uint8_t> scratch(rowBytes * 5);
    std::uint8_t* cand[5];
    for (int f = 0; f < 5; ++f) cand[f] = scratch.data() + rowBytes * static_cast<std::size_t>(f);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = img.pixels + static_cast<std::size_t>(y) * img.stride;
        // The row above the first one counts as zeros.
        const std::uint8_t* up = y > 0 ? img.pixels + static_cast<std::size_t>(y - 1) * img.stride : zero.data();
        std::uint64_t cost[5] = {};
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int x = row[i];
            const int a = i >= 4 ? row[i - 4] : 0;
            const int b = up[i];
            const int c = i >= 4 ? up[i - 4] : 0;
            // The order gives each filter the number PNG uses for it, since the index is written
            // as the row's type byte.
            const int v[5] = {x, x - a, x - b, x - ((a + b) >> 1), x - Paeth(a, b, c)};
            for (int f = 0; f < 5; ++f) {
                const auto byte = static_cast<std::uint8_t>(v[f]);
                cand[f][i] = byte;
                // Read as signed, a difference of -1, stored as 255, costs 1 and not 255.
                const int s = static_cast<std::int8_t>(byte);
                cost[f] += static_cast<std::uint64_t>(s < 0 ? -s : s);
            }
        }
        int best = 0;
        for (int f = 1; f < 5; ++f)
            if (cost[f] < cost[best]) best = f;
        out.push_back(static_cast<std::uint8_t>(best));
        out.insert(out.end(), cand[best], cand[best] + rowBytes);
    }
    return out;
}

}  // namespace

// The complement at both ends cancels between calls, so passing an earlier result as `crc`
// continues it over more bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    crc = ~crc;
    const std::uint32_t* table = kCrcTable.data();
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler) {
    std::uint32_t a = adler & 0xFFFF, b = adler >> 16;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // 5552 bytes is the most that can be summed before b can overflow 32 bits.
        const std::size_t end = std::min(bytes.size(), i + 5552);
        const std::uint8_t* p = bytes.data();
        for (; i < end; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> bytes, Compression mode) {
    std::vector<std::uint8_t> out;
    // A stored block costs 5 bytes of header; the 16 cover the last block's, the 2 zlib header
    // bytes and the 4 of the checksum.
    out.reserve(mode == Compression::Stored ? bytes.size() + bytes.size() / 65535 * 5 + 16 : bytes.size() / 8 + 64);
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // no dictionary; header check bits make 0x7801 a multiple of 31
    if (mode == Compression::Stored) DeflateStored(bytes, out);
    else DeflateFixed(bytes, out);
    // The checksum is of the uncompressed bytes, unlike the chunk CRC.
    PutU32(out, Adler32(bytes));
    return out;
}

// The checks come before the first write to `out`, so a refused image leaves it as it was; success
// replaces its content. `error` may be null.
bool Encode(const ImageView& image, std::vector<std::uint8_t>& out, std::string* error, Compression mode) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return fail(fmt::format("cannot encode an empty image ({}x{})", image.width, image.height));
    if (image.width > 65535 || image.height > 65535)
        return fail(fmt::format("image of {}x{} is too large to encode", image.width, image.height));
    ImageView img = image;
    // A stride of 0 means rows without gaps.
    if (img.stride == 0) img.stride = static_cast<std::size_t>(img.width) * 4;
    if (img.stride < static_cast<std::size_t>(img.width) * 4) return fail("image stride is shorter than a row");

    const std::vector<std::uint8_t> filtered = FilterRows(img);
    const std::vector<std::uint8_t> idat = ZlibCompress(filtered, mode);

    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(kSignature, kSignature + 8);
    std::vector<std::uint8_t> ihdr;
    PutU32(ihdr, static_cast<std::uint32_t>(img.width));
    PutU32(ihdr, static_cast<std::uint32_t>(img.height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", idat);
    Chunk(out, "IEND", {});
    return true;
}

// Encodes in memory first, so a bad image does not touch an existing file.
bool Write(const std::filesystem::path& file, const ImageView& image, std::string* error, Compression mode) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!Encode(image, bytes, &why, mode)) {
        if (error) *error = fmt::format("{}: {}", file.string(), why);
        return false;
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        if (error) *error = fmt::format("{}: cannot write the image: {}", file.string(), std::strerror(errno));
        return false;
    }
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose can change errno, so the reason of a failed write is saved before it.
    const int writeErr = errno;
    // Buffered bytes may be written only now, so a full disk can show up here; the file is closed
    // even after a failed write.
    const bool closed = std::fclose(f) == 0;
    if (!wrote || !closed) {
        if (error)
            *error = fmt::format("{}: cannot write the image: {}", file.string(),
                                 std::strerror(wrote ? errno : writeErr));
        // A half-written file is removed; the overload with an error code keeps a failing removal
        // from throwing.
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return false;
    }
    return true;
}

}  // namespace engine::png
