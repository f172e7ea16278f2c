// Small generated PNG pictures, so the catalogue has images without shipping any files.
#include "sandbox.h"

#include <zlib.h>

namespace sandbox {

namespace {
// Writes the highest byte first, the order PNG uses for lengths, picture sizes and checksums: 258
// becomes 00 00 01 02.
void put32(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>((v >> 24) & 0xFF));
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

void chunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum below covers the four type letters plus
    // the data.
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
} // namespace

std::string makePng(int width, int height, unsigned rgb, unsigned accent)
{
    std::string raw;
    raw.reserve(static_cast<size_t>((width * 3 + 1) * height));
    for (int y = 0; y < height; ++y) {
        // Filter byte 0 (none) opens each row, hence the width * 3 + 1 bytes per row reserved
        // above.
        raw.push_back('\0');
        for (int x = 0; x < width; ++x) {
            // A soft diagonal band and a round "produce" blot in the accent colour.
            const int dx = x - width / 2, dy = y - height / 2;
            // Compares squared distances, so no root is needed; a height of 200 gives a blot
            // radius of 50.
            const bool blot = dx * dx + dy * dy < (height / 4) * (height / 4);
            const bool band = ((x + y) / 12) % 2 == 0;
            unsigned c = blot ? accent : rgb;
            int shade = band && !blot ? 18 : 0;
            // Takes red, green and blue in turn from 0xRRGGBB. Without the cap, 250 + 18 would
            // wrap to 12.
            for (int s = 16; s >= 0; s -= 8) {
                int v = static_cast<int>((c >> s) & 0xFF) + shade;
                raw.push_back(static_cast<char>(v > 255 ? 255 : v));
            }
        }
    }
    // The buffer is sized for the worst case; compress2 then sets len to the bytes written, and z
    // is cut to that.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6);
    z.resize(len);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, static_cast<uint32_t>(width));
    put32(ihdr, static_cast<uint32_t>(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", std::string());
    return out;
}

} // namespace sandbox
