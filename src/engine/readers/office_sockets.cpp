#include "engine/readers/office_sockets.h"

#include <unistd.h>

namespace corvexa {

namespace {

constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

std::uint32_t RotateLeft(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// One 64-byte block into the state.
void Md5Block(const unsigned char* block, std::uint32_t state[4]) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
               std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        int g = 0;
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d), g = i;
                break;
            case 1:
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d), g = (7 * i) % 16;
                break;
        }
        const std::uint32_t next = d;
        d = c;
        c = b;
        b += RotateLeft(a + f + kSines[i] + w[g], kShifts[i / 16][i % 4]);
        a = next;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

}  // namespace

std::array<std::uint8_t, 16> Md5(std::string_view bytes) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::string padded(bytes);
    const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    padded += '\x80';
    while (padded.size() % 64 != 56) padded += '\0';
    for (int i = 0; i < 8; ++i) padded += static_cast<char>((bits >> (8 * i)) & 0xff);
    for (std::size_t at = 0; at < padded.size(); at += 64)
        Md5Block(reinterpret_cast<const unsigned char*>(padded.data() + at), state);
    std::array<std::uint8_t, 16> digest{};
    for (std::size_t i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>((state[i / 4] >> (8 * (i % 4))) & 0xff);
    return digest;
}

std::vector<std::string> OfficeSockets(const std::string& profileUrl, const std::string& pipeName) {
    // The suite digests the address as UTF-16 (little-endian here); ours is
    // ASCII, every other byte escaped. Each byte of the digest is written in
    // hexadecimal without leading zeros.
    std::string utf16;
    for (char c : profileUrl) utf16 += {c, '\0'};
    std::string name;
    for (std::uint8_t byte : Md5(utf16)) {
        constexpr const char* kHex = "0123456789abcdef";
        if (byte >= 16) name += kHex[byte >> 4];
        name += kHex[byte & 15];
    }
    const std::string prefix = "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_";
    std::vector<std::string> sockets{prefix + "SingleOfficeIPC_" + name};
    if (!pipeName.empty()) sockets.push_back(prefix + pipeName);
    return sockets;
}

}  // namespace corvexa
