/*
 * Compresses interleaved float audio into a complete MP3 or Ogg Vorbis file held in memory. Both
 * encoders set up library state, feed the samples in chunks, flush what the library still holds
 * and return the collected bytes. The MP3 path then goes back to overwrite its first frame, while
 * the Ogg path packs packets into pages as they become ready.
 */
#include "Encode.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace synth {

Bytes encodeMp3(const Audio& audio, int kbps) {
    // The deleter closes the encoder on every return below.
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
    if (!lame) return {};
    lame_global_flags* gf = lame.get();
    lame_set_in_samplerate(gf, kSampleRate);
    lame_set_out_samplerate(gf, kSampleRate);
    lame_set_num_channels(gf, audio.channels);
    lame_set_mode(gf, audio.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, kbps);
    lame_set_quality(gf, 3);
    // Makes LAME reserve the first frame, which is overwritten at the end.
    lame_set_bWriteVbrTag(gf, 1);
    lame_set_write_id3tag_automatic(gf, 0);
    if (lame_init_params(gf) < 0) return {};

    Bytes out;
    size_t frames = audio.frames();
    const size_t chunk = 8192;
    std::vector<float> left(chunk), right(chunk);
    // LAME's documented worst case is 1.25 bytes per sample plus 7200, so a chunk of 8192 needs
    // 17440 bytes.
    Bytes buffer(chunk * 5 / 4 + 7200);
    auto ch = size_t(audio.channels);
    for (size_t at = 0; at < frames; at += chunk) {
        size_t n = std::min(chunk, frames - at);
        for (size_t i = 0; i < n; ++i) {
            left[i] = audio.samples[(at + i) * ch];
            // Last channel of the frame: index 1 for stereo, and for mono the same sample as the
            // left.
            right[i] = audio.samples[(at + i) * ch + ch - 1];
        }
        int got = lame_encode_buffer_ieee_float(gf, left.data(), right.data(), int(n), buffer.data(),
                                                int(buffer.size()));
        if (got < 0) return {};
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    int got = lame_encode_flush(gf, buffer.data(), int(buffer.size()));
    if (got < 0) return {};
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);

    // The encoder began with an empty frame held for this tag; now that the length is known, fill it.
    Bytes tag(4096);
    // A result larger than the buffer is the size LAME would have needed, with nothing written, so
    // it counts as a failure just like 0.
    size_t tagSize = lame_get_lametag_frame(gf, tag.data(), tag.size());
    if (tagSize == 0 || tagSize > tag.size() || tagSize > out.size()) return {};
    std::memcpy(out.data(), tag.data(), tagSize);
    return out;
}

namespace {

// Copies at once, because the page only points into memory that the stream reuses on later calls.
void appendPage(Bytes& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// FNV-1a hash of the name with the top bit cleared, so the serial is never negative.
int serialFor(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return int(h & 0x7fffffff);
}

} // namespace

Bytes encodeOgg(const Audio& audio, double quality, const std::string& name, const std::string& title) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, audio.channels, kSampleRate, float(quality)) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    if (!title.empty()) vorbis_comment_add_tag(&comment, "TITLE", title.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serialFor(name));

    Bytes out;
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    // The format fixes this order: identification, comment, codebooks.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Audio starts on a fresh page, as the Vorbis rules ask.
    while (ogg_stream_flush(&stream, &page))
        appendPage(out, page);

    // Moves each block that is ready through analysis into packets, and each filled page into the
    // output. Runs after every vorbis_analysis_wrote, so finished blocks do not pile up.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    appendPage(out, page);
            }
        }
    };
    size_t frames = audio.frames();
    auto ch = size_t(audio.channels);
    const size_t chunk = 4096;
    for (size_t at = 0; at < frames; at += chunk) {
        size_t n = std::min(chunk, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < ch; ++c)
                buffer[c][i] = audio.samples[(at + i) * ch + c];
        vorbis_analysis_wrote(&dsp, int(n));
        drain();
    }
    // Zero samples mark the end of the stream, so the drain that follows gets the remaining blocks
    // and the final packet is flagged as last.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page))
        appendPage(out, page);

    // info is cleared last because dsp still refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace synth
