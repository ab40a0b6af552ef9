// Sequence parameter set syntax up to the VUI timing fields (H.264 7.3.2.1.1 and E.1.1).
#include "codec/sps_timing.h"

namespace {

// The payload of a NAL unit without its emulation prevention bytes.
std::vector<uint8_t> Unescape(const uint8_t* nal, size_t bytes) {
    std::vector<uint8_t> rbsp;
    rbsp.reserve(bytes);
    int zeros = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    return rbsp;
}

void Escape(const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = v << 1 | Bit();
        }
        return v;
    }
    uint32_t Bit() {
        if (m_pos >= m_bytes.size() * 8) {
            m_failed = true;
            return 0;
        }
        uint32_t b = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    uint32_t Ue() {
        int leading = 0;
        while (Bit() == 0) {
            if (++leading > 31 || m_failed) {
                m_failed = true;
                return 0;
            }
        }
        return (uint32_t(1) << leading) - 1 + Bits(leading);
    }
    int32_t Se() {
        uint32_t k = Ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
    size_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
};

bool HasChromaFormat(uint32_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    }
    return false;
}

void SkipScalingList(BitReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && next != 0; ++j) {
        next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// Reads the parameter set in `rbsp` (header byte first); `flagBit` gets the bit position of
// fixed_frame_rate_flag when there is timing information.
SpsTiming Parse(const std::vector<uint8_t>& rbsp, size_t* flagBit) {
    SpsTiming t;
    BitReader r(rbsp);
    if ((r.Bits(8) & 0x1F) != 7) {
        return t;
    }
    const uint32_t profile = r.Bits(8);
    r.Bits(16); // constraint flags, level
    r.Ue();     // seq_parameter_set_id
    if (HasChromaFormat(profile)) {
        const uint32_t chromaFormat = r.Ue();
        if (chromaFormat == 3) {
            r.Bit();
        }
        r.Ue();
        r.Ue();
        r.Bit();
        if (r.Bit()) { // seq_scaling_matrix_present_flag
            for (int i = 0; i < (chromaFormat != 3 ? 8 : 12); ++i) {
                if (r.Bit()) {
                    SkipScalingList(r, i < 6 ? 16 : 64);
                }
            }
        }
    }
    r.Ue(); // log2_max_frame_num_minus4
    const uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();
    } else if (pocType == 1) {
        r.Bit();
        r.Se();
        r.Se();
        const uint32_t cycle = r.Ue();
        for (uint32_t i = 0; i < cycle && i < 256 && !r.Failed(); ++i) {
            r.Se();
        }
    }
    r.Ue();  // max_num_ref_frames
    r.Bit(); // gaps_in_frame_num_value_allowed_flag
    r.Ue();
    r.Ue();
    if (!r.Bit()) { // frame_mbs_only_flag
        r.Bit();
    }
    r.Bit(); // direct_8x8_inference_flag
    if (r.Bit()) {
        r.Ue();
        r.Ue();
        r.Ue();
        r.Ue();
    }
    if (r.Bit()) { // vui_parameters_present_flag
        if (r.Bit() && r.Bits(8) == 255) {
            r.Bits(32); // sar_width, sar_height
        }
        if (r.Bit()) {
            r.Bit();
        }
        if (r.Bit()) { // video_signal_type_present_flag
            r.Bits(4);
            if (r.Bit()) {
                r.Bits(24);
            }
        }
        if (r.Bit()) {
            r.Ue();
            r.Ue();
        }
        if (r.Bit()) { // timing_info_present_flag
            t.timingInfo = true;
            t.unitsInTick = r.Bits(32);
            t.timeScale = r.Bits(32);
            *flagBit = r.Position();
            t.fixedFrameRate = r.Bit() != 0;
        }
    }
    t.parsed = !r.Failed();
    return t;
}

// The start of the NAL unit after the start code at or past `from`, or `bytes`.
size_t NextNal(const uint8_t* data, size_t bytes, size_t from) {
    for (size_t i = from; i + 3 <= bytes; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i + 3;
        }
    }
    return bytes;
}

} // namespace

SpsTiming ReadSpsTiming(const uint8_t* nal, size_t bytes) {
    size_t flagBit = 0;
    return Parse(Unescape(nal, bytes), &flagBit);
}

bool ClearFixedFrameRate(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(bytes + 8);
    bool ok = true;
    size_t copied = 0;
    for (size_t nal = NextNal(data, bytes, 0); nal < bytes;) {
        size_t next = NextNal(data, bytes, nal);
        // The unit ends before the next start code and the zero bytes that lead into it.
        size_t end = next < bytes ? next - 3 : bytes;
        while (next < bytes && end > nal && data[end - 1] == 0) {
            --end;
        }
        const uint8_t type = data[nal] & 0x1F;
        if (type == 1 || type == 5) {
            break; // parameter sets come before the picture's slices
        }
        if (type == 7) {
            std::vector<uint8_t> rbsp = Unescape(data + nal, end - nal);
            size_t flagBit = 0;
            SpsTiming t = Parse(rbsp, &flagBit);
            if (!t.parsed) {
                ok = false;
            } else if (t.fixedFrameRate) {
                rbsp[flagBit / 8] = uint8_t(rbsp[flagBit / 8] & ~(0x80 >> (flagBit % 8)));
                out.insert(out.end(), data + copied, data + nal);
                Escape(rbsp, out);
                copied = end;
            }
        }
        nal = next;
    }
    out.insert(out.end(), data + copied, data + bytes);
    return ok;
}
