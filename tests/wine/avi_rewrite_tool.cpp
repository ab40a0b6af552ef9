// Writes a recording anew through avi::Writer with a small RIFF limit, chunk for chunk in the
// original's order, so that a short recording gets the many-RIFF layout of a long one:
//   avi_rewrite_tool IN.avi OUT.avi RIFF_BYTES
// The input is read by the tests' strict reader; any complaint of it ends the tool with code 1.
#include "avi_test_file.h"
#include "avi_test_reader.h"
#include "avifile/avi_writer.h"
#include "avifile/win32_file_sink.h"
#include "framework/wide_text.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// Reads the whole input into memory, parses it, and gives the writer one stream for each input
// stream before any data goes over. The chunks are then taken in the order they lie in the file,
// and each is written at the position its stream's OpenDML index gives it. The writer needs its
// calls in this order: Start, the streams with their formats, the chunks, Finish; the sink is
// closed last. Bad usage ends with code 2, a failure with 1.
bool Load(const char* path, avitest::MemoryFile& file) {
    FILE* in = std::fopen(path, "rb");
    if (!in) {
        return false;
    }
    std::fseek(in, 0, SEEK_END);
    long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    file.bytes.resize(size_t(size));
    // A short read counts as failure. An empty file passes here, nought bytes read of nought, and
    // is left to the reader to judge.
    bool ok = std::fread(file.bytes.data(), 1, file.bytes.size(), in) == file.bytes.size();
    std::fclose(in);
    return ok;
}

int Fail(const char* what, avi::Status status) {
    std::fprintf(stderr, "avi_rewrite_tool: %s: %s\n", what, avi::StatusText(status));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: avi_rewrite_tool IN.avi OUT.avi RIFF_BYTES\n");
        return 2;
    }
    avitest::MemoryFile input;
    if (!Load(argv[1], input)) {
        std::fprintf(stderr, "avi_rewrite_tool: cannot read %s\n", argv[1]);
        return 1;
    }
    avitest::AviRead read(input);
    // Prints all complaints before giving up, so one run shows everything the reader found.
    for (const std::string& e : read.errors) {
        std::fprintf(stderr, "avi_rewrite_tool: %s: %s\n", argv[1], e.c_str());
    }
    if (!read.errors.empty()) {
        return 1;
    }
    Win32FileSink sink;
    if (!sink.Create(WideFromSystem(argv[2]).c_str(), false)) {
        std::fprintf(stderr, "avi_rewrite_tool: cannot create %s\n", argv[2]);
        return 1;
    }
    avi::Limits limits;
    limits.riffBytes = std::strtoull(argv[3], nullptr, 10);
    avi::Writer writer(sink, limits);
    avi::Status st = writer.Start();
    if (st != avi::Status::ok) {
        return Fail("start", st);
    }
    std::vector<int> ids;
    for (const avitest::ReadStream& s : read.streams) {
        avi::StreamSettings settings;
        settings.type = s.strh.fccType;
        settings.handler = s.strh.fccHandler;
        settings.flags = s.strh.flags;
        settings.priority = s.strh.priority;
        settings.language = s.strh.language;
        settings.initialFrames = s.strh.initialFrames;
        settings.scale = s.strh.scale;
        settings.rate = s.strh.rate;
        settings.start = s.strh.start;
        settings.quality = s.strh.quality;
        settings.sampleSize = s.strh.sampleSize;
        for (int i = 0; i < 4; ++i) {
            settings.frame[i] = s.strh.frame[i];
        }
        settings.name = s.name;
        int id = -1;
        // SetFormat runs only once AddStream has succeeded and filled id; st keeps the result of
        // whichever call failed.
        if ((st = writer.AddStream(settings, &id)) != avi::Status::ok ||
            (st = writer.SetFormat(id, s.strf.data(), s.strf.size())) != avi::Status::ok) {
            return Fail("stream", st);
        }
        ids.push_back(id);
    }
    // Each chunk's place in its stream and key flag, from the OpenDML index.
    std::map<uint64_t, std::pair<int64_t, bool>> place;
    for (const avitest::ReadStream& s : read.streams) {
        for (size_t i = 0; i < s.odml.size(); ++i) {
            // Keyed by file position, the one thing an index entry and a chunk in movi share. The
            // entry's number in the index is its place in the stream.
            place[s.odml[i].pos] = {int64_t(i), s.odml[i].keyFrame};
        }
    }
    for (const avitest::MoviChunk& c : read.movi) {
        const int stream = avitest::AviRead::StreamOf(c.id);
        auto found = place.find(c.pos);
        // Three cases end here: an id without a stream number, a number beyond the streams added,
        // and a chunk whose position no index lists.
        if (stream < 0 || size_t(stream) >= ids.size() || found == place.end()) {
            std::fprintf(stderr, "avi_rewrite_tool: chunk at %llu is in no index\n", (unsigned long long)c.pos);
            return 1;
        }
        std::vector<uint8_t> data = read.Data(c.pos, c.size);
        const bool video = read.streams[size_t(stream)].strh.sampleSize == 0;
        // An empty sound chunk adds no samples and is dropped. An empty video chunk is kept,
        // because it still stands for a frame position.
        if (!video && c.size == 0) {
            continue;
        }
        st = writer.Write(ids[size_t(stream)], found->second.first, data.data(), c.size, found->second.second);
        if (st != avi::Status::ok) {
            return Fail("write", st);
        }
    }
    if ((st = writer.Finish()) != avi::Status::ok) {
        return Fail("finish", st);
    }
    sink.Close();
    std::printf("riffs=%d bytes=%llu\n", writer.RiffCount(), (unsigned long long)writer.FileBytes());
    return 0;
}
