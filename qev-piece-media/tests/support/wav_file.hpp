// A WAV file of silence for the playback tests.
#pragma once

#include <cstdint>
#include <string>

namespace media_test {

// A short mono 8 kHz PCM WAV file of silence.
inline std::string silent_wav(double seconds) {
    const uint32_t rate = 8000;
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    const uint32_t data_bytes = samples * 2;
    std::string out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    out += "RIFF";
    put32(36 + data_bytes);
    out += "WAVEfmt ";
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out += "data";
    put32(data_bytes);
    out.append(data_bytes, '\0');
    return out;
}

}  // namespace media_test
