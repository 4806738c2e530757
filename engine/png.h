#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace engine::png {

// Stored keeps the zlib stream uncompressed (fast, large); Deflate uses fixed Huffman codes with LZ77 matches,
// which shrinks flat-coloured screens to a few percent.
enum class Compression { Stored, Deflate };

// Running checksums: pass the previous result to continue over more bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler = 1);

// A complete zlib stream (header, deflate blocks, Adler-32) of `bytes`.
std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> bytes, Compression mode);

// An 8-bit RGBA image, rows top first; stride is the byte distance between rows (0: width * 4).
struct ImageView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// Encodes the image as a PNG file image. False with *error for an empty or oversized image.
bool Encode(const ImageView& image, std::vector<std::uint8_t>& out, std::string* error,
            Compression mode = Compression::Deflate);
// Encodes and writes the file; false with *error naming the file and the reason.
bool Write(const std::filesystem::path& file, const ImageView& image, std::string* error,
           Compression mode = Compression::Deflate);

}  // namespace engine::png
