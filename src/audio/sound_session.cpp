// A recording's sound objects and the one spare buffer block that passes from recording to
// recording.
#include "audio/sound_session.h"

#include <lame/lame.h>

#include <new>

namespace {

// The block that the last closed device let go of; taken by the next recording.
std::atomic<SoundBufferBlock*> spareBlock{nullptr};

} // namespace

SoundSession::SoundSession(AviFile* file, std::shared_ptr<const RecordedClock> clock, int32_t framesPerSecond)
    : file(file), clock(std::move(clock)), framesPerSecond(framesPerSecond) {
    for (auto& atDevice : headerAtDevice) {
        atDevice.store(0);
    }
}

SoundSession::~SoundSession() {
    if (encoder != nullptr) {
        lame_close(encoder);
    }
    if (mp3Buffer != nullptr) {
        HeapFree(GetProcessHeap(), 0, mp3Buffer);
    }
    // A device that did not let go may still write into its buffers: they are left to it.
    if (block != nullptr && (!deviceOpened || deviceReleased)) {
        delete spareBlock.exchange(block);
    }
}

bool SoundSession::MoveStart(AudioStart expected, AudioStart next) {
    if (!start.compare_exchange_strong(expected, next)) {
        return false;
    }
    if (expected == AudioStart::starting) {
        leftStarting.Set();
    } else if (expected == AudioStart::ready) {
        leftReady.Set();
    }
    return true;
}

SoundBufferBlock* TakeSoundBufferBlock() {
    SoundBufferBlock* block = spareBlock.exchange(nullptr);
    return block != nullptr ? block : new (std::nothrow) SoundBufferBlock{};
}
