// The AVI file service every writer of a recording goes through: one file, a video stream
// compressed through the codec driver, an optional MP3 stream. It takes the place of the
// system's AVI file service, in the same roles and call order, and serialises the threads that
// write one file at the same time.
#pragma once

#include "avifile/avi_writer.h"

#include <windows.h>
#include <vfw.h>

struct AviFile;
struct AviStream;

// Matched pair around the use of the service, as the Video for Windows file calls have it; the
// service needs no set-up of its own, so nested use is fine.
void AviFileInit();
void AviFileExit();

// Creates path anew (replacing a file of that name). Returns AVIERR_OK or an AVIERR_ code.
// Paths are wide: a desktop folder may have characters that the system's 8-bit code page cannot
// hold. The 8-bit forms take a path in that code page (the test programs' own folders).
HRESULT AviFileOpen(AviFile** file, const wchar_t* path);
HRESULT AviFileOpen(AviFile** file, const char* path);

// What AviFileCreate returns when path names a file already: HRESULT_FROM_WIN32(ERROR_FILE_EXISTS).
constexpr HRESULT kAviErrFileExists = HRESULT(0x80070050);

// Creates path as a new file and never replaces one: kAviErrFileExists when the name is taken,
// even by a file made a moment earlier. A file it made but could not start is removed again.
HRESULT AviFileCreate(AviFile** file, const wchar_t* path);
HRESULT AviFileCreate(AviFile** file, const char* path);

// A new stream of info's type, rate and scale. Returns AVIERR_OK or an error.
HRESULT AviFileCreateStream(AviFile* file, AviStream** stream, const AVISTREAMINFOA* info);

// A stream that compresses each frame written to it with the codec named in options and stores
// the result in raw.
HRESULT AviMakeCompressedStream(AviStream** compressed, AviStream* raw, const AVICOMPRESSOPTIONS* options);

// The format of the samples that will be written (for a compressed stream: the uncompressed input).
HRESULT AviStreamSetFormat(AviStream* stream, LONG position, const void* format, LONG formatBytes);

// Writes samples at position start; skipped video positions become empty frames. A stream with
// a sample size (the sound) is written in order, and kAviStreamEnd as its start means "after
// what it holds": its positions outgrow a LONG (2^31 MP3 half-bytes are 74.6 h). Once the file
// has failed (AviFileStatus) nothing more is written and that failure is returned.
constexpr LONG kAviStreamEnd = -1;
HRESULT AviStreamWrite(AviStream* stream, LONG start, LONG samples, const void* data, LONG bytes, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten);

// The video frame at position start shows what the one before it showed: on a compressed stream
// it is stored as an empty frame, which costs no coding. S_FALSE, with nothing written, when the
// codec is due a key frame there: then the frame must be written in full.
HRESULT AviStreamWriteRepeat(AviStream* stream, LONG start);

// Finishes a stream (a compressed stream before the stream it wraps). Null is ignored.
void AviStreamRelease(AviStream* stream);

// Completes the file on disk after every stream is released. Returns the file's status as it
// ends (AviFileStatus), counting a finish that failed; AVIERR_BADPARAM for null.
HRESULT AviFileRelease(AviFile* file);

// The file on disk is readable at every moment. Every commitPeriodMs a commit indexes what was
// written since the last one and brings the sizes, lengths and frame counts up to date, in an
// order of small writes each of which leaves a valid file. A process killed at any point leaves
// a file that holds everything up to the last commit (for readers that follow the indexes; ffmpeg
// also reads the chunks past it), so at most one period plus the write in progress is lost. The
// legacy index of the first RIFF, which only old players need, is written when that RIFF closes
// (at 1 GiB or at release); until then the OpenDML index serves. A write that fails (a full disk)
// returns AVIERR_FILEWRITE and changes nothing that was reported written before; every chunk
// written before it is indexed without needing more space, so the released file holds all of them
// (on a full disk perhaps without the legacy index).
struct AviFileOptions {
    avi::Limits limits;
    DWORD commitPeriodMs = 500;
    bool replaceExisting = true; // false: as AviFileCreate
};
HRESULT AviFileOpenWith(AviFile** file, const wchar_t* path, const AviFileOptions& options);
HRESULT AviFileOpenWith(AviFile** file, const char* path, const AviFileOptions& options);

// Commits now instead of at the next period (the same work as the periodic commit).
HRESULT AviFileCommit(AviFile* file);

// AVIERR_OK, or the first failure of the file: a write, commit or index that failed
// (AVIERR_FILEWRITE: a full disk, say) or a frame the codec refused (AVIERR_COMPRESSOR). A
// recording that sees one ends at once and tells the user. Takes no lock: cheap to poll.
HRESULT AviFileStatus(AviFile* file);
