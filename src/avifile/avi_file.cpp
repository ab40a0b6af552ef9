// The Windows AVI file service: file and stream objects with reference counts, the compressed
// stream on top of a raw one, one lock per file around the writer, and a commit thread that
// keeps the file on disk readable while it grows.
#include "avifile/avi_file.h"

#include "framework/wide_text.h"
#include "framework/afx_thread.h"
#include "framework/win_lock.h"
#include "avifile/avi_compressor.h"
#include "avifile/win32_file_sink.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

// One reference belongs to the handle that AviFileOpenWith returns and one to each stream, so the
// object outlives AviFileRelease while streams still hold it. The lock covers the writer, the sink
// and the closed flag.
struct AviFile {
    std::atomic<LONG> refs{1};
    WinLock fileLock; // the writer and the sink
    Win32FileSink sink;
    // Declared after the sink and therefore destroyed before it, because the writer works on the
    // sink it was given.
    std::unique_ptr<avi::Writer> writer;
    std::atomic<HRESULT> failure{AVIERR_OK}; // the first one; read without the lock
    // Set under fileLock once the sink is closed. A stream may still be held then, so the write
    // calls test this flag under the same lock before they touch the writer.
    bool closed = false;
    DWORD commitPeriodMs = 500;
    // Manual-reset event: once signalled it stays so, and CommitThread leaves its loop at the next
    // wait.
    HANDLE stopCommits = nullptr;
    std::unique_ptr<CWinThread> committer;
};

// A compressed stream holds a reference to its raw stream and another to the file. It shares the
// raw stream's writer id and sends its frames straight to the writer, not through the raw object.
struct AviStream {
    std::atomic<LONG> refs{1};
    AviFile* file = nullptr;
    int id = -1;              // the writer's stream; of `raw` for a compressed stream
    AviStream* raw = nullptr; // set for a compressed stream
    DWORD sampleSize = 0;
    DWORD rate = 0;
    DWORD scale = 1;
    WinLock codecLock; // one frame at a time through the codec, in position order
    std::unique_ptr<VideoCompressor> codec;
    // Used under codecLock for compressed streams. It moves on after the writer has stored a
    // frame, so a position whose write failed can be tried again.
    LONG lastPosition = -1;
};

namespace {

HRESULT ToHresult(avi::Status status) {
    switch (status) {
    case avi::Status::ok:
        return AVIERR_OK;
    case avi::Status::badArgument:
    case avi::Status::outOfOrder:
        return AVIERR_BADPARAM;
    case avi::Status::noFormat:
        return AVIERR_BADFORMAT;
    case avi::Status::formatMismatch:
    case avi::Status::headerFull:
    case avi::Status::finished:
        return AVIERR_UNSUPPORTED;
    case avi::Status::indexFull:
    case avi::Status::writeFailed:
        return AVIERR_FILEWRITE;
    }
    return AVIERR_ERROR;
}

// The exchange succeeds only while the value is still AVIERR_OK, so a later failure cannot replace
// the first, even when two threads report at once.
void KeepFailure(AviFile* file, HRESULT failure) {
    HRESULT none = AVIERR_OK;
    file->failure.compare_exchange_strong(none, failure);
}

// Failures of the disk stay with the file; refused calls are only the caller's business.
void NoteFailure(AviFile* file, avi::Status status) {
    if (status == avi::Status::writeFailed || status == avi::Status::indexFull) {
        KeepFailure(file, ToHresult(status));
    }
}

void FileUnref(AviFile* file) {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference.
    if (file->refs.fetch_sub(1) == 1) {
        delete file;
    }
}

UINT __cdecl CommitThread(LPVOID parameter) {
    auto* file = static_cast<AviFile*>(parameter);
    // The wait is both the timer and the stop signal: a timeout leads to a commit, a signalled
    // event ends the thread.
    while (WaitForSingleObject(file->stopCommits, file->commitPeriodMs) == WAIT_TIMEOUT) {
        WinLockGuard guard(file->fileLock);
        if (!file->closed && file->writer->HasUncommitted()) {
            NoteFailure(file, file->writer->Commit());
        }
    }
    return 0;
}

} // namespace

// The service holds no process-wide state: every file carries its own.
void AviFileInit() {}

void AviFileExit() {}

namespace {

// The recorder's sound comes in one-second buffers and reaches the file a second or more after its
// picture; video is held this long for it.
constexpr uint32_t kInterleaveHoldMs = 2000;

AviFileOptions RecordingOptions(bool replaceExisting) {
    AviFileOptions options;
    options.limits.interleaveHoldMs = kInterleaveHoldMs;
    options.limits.firstFrameLeads = true;
    options.replaceExisting = replaceExisting;
    return options;
}

} // namespace

HRESULT AviFileOpen(AviFile** file, const wchar_t* path) {
    return AviFileOpenWith(file, path, RecordingOptions(true));
}

HRESULT AviFileCreate(AviFile** file, const wchar_t* path) {
    return AviFileOpenWith(file, path, RecordingOptions(false));
}

HRESULT AviFileOpen(AviFile** file, const char* path) {
    return AviFileOpenWith(file, path, RecordingOptions(true));
}

HRESULT AviFileCreate(AviFile** file, const char* path) {
    return AviFileOpenWith(file, path, RecordingOptions(false));
}

HRESULT AviFileOpenWith(AviFile** file, const char* path, const AviFileOptions& options) {
    if (!path) {
        return AVIERR_BADPARAM;
    }
    return AviFileOpenWith(file, WideFromSystem(path).c_str(), options);
}

HRESULT AviFileOpenWith(AviFile** file, const wchar_t* path, const AviFileOptions& options) {
    if (!file || !path) {
        return AVIERR_BADPARAM;
    }
    *file = nullptr;
    auto* f = new (std::nothrow) AviFile;
    if (!f) {
        return AVIERR_MEMORY;
    }
    f->commitPeriodMs = options.commitPeriodMs > 0 ? options.commitPeriodMs : 500;
    if (!f->sink.Create(path, options.replaceExisting)) {
        // Read before the delete, whose clean-up could overwrite the thread's last error.
        DWORD error = GetLastError();
        delete f;
        bool taken = !options.replaceExisting && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
        return taken ? kAviErrFileExists : AVIERR_FILEOPEN;
    }
    // From here on the file is this call's own: one that cannot be started is removed again.
    auto discard = [f, path](HRESULT result) {
        delete f; // closes the file
        DeleteFileW(path);
        return result;
    };
    try {
        f->writer = std::make_unique<avi::Writer>(f->sink, options.limits);
        if (f->writer->Start() != avi::Status::ok) {
            return discard(AVIERR_FILEWRITE);
        }
    } catch (const std::bad_alloc&) {
        return discard(AVIERR_MEMORY);
    }
    f->stopCommits = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (f->stopCommits) {
        f->committer = AfxBeginThread(CommitThread, f);
    }
    // Reached with either the event or the thread missing. No thread is using f in that case, so
    // it can be deleted; the event has to be closed by hand because AviFile holds it as a plain
    // handle.
    if (!f->committer) {
        if (f->stopCommits) {
            CloseHandle(f->stopCommits);
        }
        return discard(AVIERR_MEMORY);
    }
    *file = f;
    return AVIERR_OK;
}

HRESULT AviFileCreateStream(AviFile* file, AviStream** stream, const AVISTREAMINFOA* info) {
    if (!stream) {
        return AVIERR_BADPARAM;
    }
    *stream = nullptr;
    if (!file || !info) {
        return AVIERR_BADPARAM;
    }
    avi::StreamSettings s;
    s.type = info->fccType;
    s.handler = info->fccHandler;
    s.flags = info->dwFlags;
    s.priority = info->wPriority;
    s.language = info->wLanguage;
    s.initialFrames = info->dwInitialFrames;
    s.scale = info->dwScale;
    s.rate = info->dwRate;
    s.start = info->dwStart;
    s.quality = info->dwQuality;
    s.sampleSize = info->dwSampleSize;
    const LONG frame[4] = {info->rcFrame.left, info->rcFrame.top, info->rcFrame.right, info->rcFrame.bottom};
    for (int i = 0; i < 4; ++i) {
        // The stream header stores the rectangle as 16-bit values. An edge of 1920 fits, while
        // 32768 would wrap to a negative number and is refused.
        if (frame[i] < -32768 || frame[i] > 32767) {
            return AVIERR_BADPARAM;
        }
        s.frame[i] = int16_t(frame[i]);
    }
    try {
        // The length is bounded by the array, so a name that fills it without a terminating zero
        // is still read within its limits.
        s.name.assign(info->szName, strnlen(info->szName, sizeof(info->szName)));
        auto st = std::make_unique<AviStream>();
        st->file = file;
        st->sampleSize = info->dwSampleSize;
        st->rate = info->dwRate;
        st->scale = info->dwScale;
        WinLockGuard guard(file->fileLock);
        if (file->closed) {
            return AVIERR_UNSUPPORTED;
        }
        // If the writer refuses the stream, the unique_ptr frees the object and no file reference
        // has been taken yet, so nothing has to be undone.
        avi::Status status = file->writer->AddStream(s, &st->id);
        if (status != avi::Status::ok) {
            return ToHresult(status);
        }
        file->refs.fetch_add(1);
        *stream = st.release();
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AviMakeCompressedStream(AviStream** compressed, AviStream* raw, const AVICOMPRESSOPTIONS* options) {
    if (!compressed) {
        return AVIERR_BADPARAM;
    }
    *compressed = nullptr;
    // A compressed stream cannot wrap another compressed one, which keeps the chain one level
    // deep. A non-zero sample size marks a stream of fixed-size samples, which cannot hold
    // compressed frames.
    if (!raw || !options || raw->raw || raw->sampleSize != 0) {
        return AVIERR_BADPARAM;
    }
    try {
        auto c = std::make_unique<AviStream>();
        c->codec = std::make_unique<VideoCompressor>();
        // The codec is opened before any reference is taken, so a refusal leaves the raw stream
        // and the file as they were.
        HRESULT hr = c->codec->Open(*options, raw->rate, raw->scale);
        if (hr != AVIERR_OK) {
            return hr;
        }
        c->file = raw->file;
        c->id = raw->id;
        c->raw = raw;
        c->rate = raw->rate;
        c->scale = raw->scale;
        // Both references are given back by AviStreamRelease: the raw stream's through the nested
        // call, the file's through FileUnref.
        raw->refs.fetch_add(1);
        raw->file->refs.fetch_add(1);
        *compressed = c.release();
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AviStreamSetFormat(AviStream* stream, LONG position, const void* format, LONG formatBytes) {
    if (!stream || !format || formatBytes <= 0) {
        return AVIERR_BADPARAM;
    }
    if (position != 0) {
        return AVIERR_UNSUPPORTED; // one format per stream, from its start
    }
    try {
        AviFile* file = stream->file;
        if (stream->codec) {
            WinLockGuard codecGuard(stream->codecLock);
            // The caller describes the uncompressed frames. The writer is given the format the
            // codec answers with, since that is what the stored chunks contain.
            HRESULT hr = stream->codec->SetInputFormat(format, formatBytes);
            if (hr != AVIERR_OK) {
                return hr;
            }
            const std::vector<BYTE>& out = stream->codec->OutputFormat();
            // Taken after codecLock, the same order as in the write calls; taking the two the
            // other way round in one place could deadlock.
            WinLockGuard guard(file->fileLock);
            avi::Status status = file->writer->SetFormat(stream->id, out.data(), out.size());
            NoteFailure(file, status);
            return ToHresult(status);
        }
        WinLockGuard guard(file->fileLock);
        avi::Status status = file->writer->SetFormat(stream->id, format, size_t(formatBytes));
        NoteFailure(file, status);
        return ToHresult(status);
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AviStreamWrite(AviStream* stream, LONG start, LONG samples, const void* data, LONG bytes, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten) {
    if (samplesWritten) {
        *samplesWritten = 0;
    }
    if (bytesWritten) {
        *bytesWritten = 0;
    }
    if (!stream || samples < 0 || bytes < 0 || (bytes > 0 && !data)) {
        return AVIERR_BADPARAM;
    }
    // A start of -1 passes only for a stream with a sample size. Compressed streams have a sample
    // size of 0, so they need a real position.
    if (start < 0 && !(start == kAviStreamEnd && stream->sampleSize > 0)) {
        return AVIERR_BADPARAM;
    }
    AviFile* file = stream->file;
    // The file ends at its first failure: nothing after it could be played in order.
    if (HRESULT failed = file->failure.load(); failed != AVIERR_OK) {
        return failed;
    }
    try {
        if (stream->codec) {
            // Held from the position check until the frame is stored, so frames reach the file in
            // the order in which the codec saw them.
            WinLockGuard codecGuard(stream->codecLock);
            if (start <= stream->lastPosition) {
                return AVIERR_BADPARAM; // never shifted, never a second frame at one position
            }
            const void* out = nullptr;
            DWORD outBytes = 0;
            bool key = false;
            HRESULT hr = stream->codec->Compress(start, data, bytes, &out, &outBytes, &key);
            if (hr == AVIERR_COMPRESSOR) {
                KeepFailure(file, hr); // the codec refused a frame: the video cannot go on
            }
            if (hr != AVIERR_OK) {
                return hr;
            }
            // Taken only after the slow compression, so that sound writes and the commit thread
            // are not held up while a frame is being coded.
            WinLockGuard guard(file->fileLock);
            if (file->closed) {
                return AVIERR_UNSUPPORTED;
            }
            avi::Status status = file->writer->Write(stream->id, start, out, outBytes, key);
            NoteFailure(file, status);
            if (status != avi::Status::ok) {
                stream->codec->RequestKeyFrame();
                return ToHresult(status);
            }
            stream->lastPosition = start;
            if (samplesWritten) {
                *samplesWritten = 1;
            }
            if (bytesWritten) {
                *bytesWritten = LONG(outBytes);
            }
            return AVIERR_OK;
        }
        WinLockGuard guard(file->fileLock);
        if (file->closed) {
            return AVIERR_UNSUPPORTED;
        }
        // Of the flags only the key frame bit is used. With a sample size the writer ignores start
        // and appends, which is how kAviStreamEnd works, and it marks the chunk as a key frame
        // itself.
        avi::Status status = file->writer->Write(stream->id, start, data, DWORD(bytes), (flags & AVIIF_KEYFRAME) != 0);
        NoteFailure(file, status);
        if (status != avi::Status::ok) {
            return ToHresult(status);
        }
        if (samplesWritten) {
            *samplesWritten = stream->sampleSize > 0 ? bytes / LONG(stream->sampleSize) : 1;
        }
        if (bytesWritten) {
            *bytesWritten = bytes;
        }
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

HRESULT AviStreamWriteRepeat(AviStream* stream, LONG start) {
    if (!stream || !stream->codec || start < 0) {
        return AVIERR_BADPARAM;
    }
    AviFile* file = stream->file;
    try {
        WinLockGuard codecGuard(stream->codecLock);
        if (start <= stream->lastPosition) {
            return AVIERR_BADPARAM;
        }
        if (!stream->codec->HasFormat()) {
            return AVIERR_BADFORMAT;
        }
        // lastPosition is left alone here, so the caller can follow S_FALSE with a full
        // AviStreamWrite at the same start.
        if (stream->codec->KeyFrameDue(start)) {
            return S_FALSE;
        }
        WinLockGuard guard(file->fileLock);
        if (file->closed) {
            return AVIERR_UNSUPPORTED;
        }
        // Zero bytes and no key flag: the writer stores a bare chunk header. The codec is not
        // called, so its next frame still builds on the last one it compressed.
        avi::Status status = file->writer->Write(stream->id, start, nullptr, 0, false);
        NoteFailure(file, status);
        if (status != avi::Status::ok) {
            return ToHresult(status);
        }
        stream->lastPosition = start;
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
}

void AviStreamRelease(AviStream* stream) {
    if (!stream || stream->refs.fetch_sub(1) != 1) {
        return;
    }
    // Both pointers are copied out before the delete. This stream's own file reference is dropped
    // last, so the file still exists while the raw stream is released.
    AviFile* file = stream->file;
    AviStream* raw = stream->raw;
    delete stream; // a compressed stream ends its codec here: compress end, close
    if (raw) {
        AviStreamRelease(raw);
    }
    FileUnref(file);
}

HRESULT AviFileRelease(AviFile* file) {
    if (!file) {
        return AVIERR_BADPARAM;
    }
    // The thread is stopped before fileLock is taken. Waiting for it with the lock held would
    // deadlock if it was just about to commit.
    SetEvent(file->stopCommits);
    file->committer->Wait(INFINITE); // ends within one commit
    file->committer.reset();
    // Closed only after the thread has ended, since the thread waits on this handle.
    CloseHandle(file->stopCommits);
    {
        WinLockGuard guard(file->fileLock);
        // Noted before the status is read below, so a finish that fails is part of the result
        // unless an earlier failure is already kept.
        NoteFailure(file, file->writer->Finish());
        file->closed = true;
        file->sink.Close();
    }
    // Read before the reference is dropped, because FileUnref may delete the file object.
    HRESULT status = file->failure.load();
    FileUnref(file);
    return status;
}

HRESULT AviFileCommit(AviFile* file) {
    if (!file) {
        return AVIERR_BADPARAM;
    }
    WinLockGuard guard(file->fileLock);
    if (file->closed) {
        return AVIERR_UNSUPPORTED;
    }
    // Runs under the same lock as the commit thread, so the two cannot interleave their header
    // updates.
    avi::Status status = file->writer->Commit();
    NoteFailure(file, status);
    return ToHresult(status);
}

HRESULT AviFileStatus(AviFile* file) {
    if (!file) {
        return AVIERR_BADPARAM;
    }
    return file->failure.load();
}
