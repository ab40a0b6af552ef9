// The wave-in device of one recording: queueing its buffers (after SoundCapture::Start has
// opened it), handing them back, recognising delivered ones, stopping, and closing. Every
// operation works on the session's own device and buffer block.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <string>

struct SoundSession;

// Opens the wave-in device `id` into the session (its name kept for what the user is told),
// posting its buffers to the thread `threadId`, and queues every buffer; false, with the device
// closed, when it cannot be opened or takes no buffer.
bool OpenSoundDevice(SoundSession& session, UINT id, const std::string& name, DWORD threadId);

// A device that went away under a sleep of the machine: stops and closes it (its headers that
// did not come back stay with it, and so does its buffer block: a fresh one is taken), then opens
// the same device again by the id it was opened with, queues the buffers and starts it, the
// session's start time the new run's. False, with nothing open, when it cannot be had back.
bool ReopenSoundDevice(SoundSession& session, DWORD threadId);

// Queues every buffer of the session's block at its open device; returns how many were taken.
int QueueAllSoundBuffers(SoundSession& session);

// Hands a delivered buffer back to the device, its header refilled from its index; false when the
// device refused it.
bool RequeueSoundBuffer(SoundSession& session, WAVEHDR* header);

// The header an MM_WIM_DATA message delivers, now in the sound thread's hands; null when the
// message names no header of this session.
WAVEHDR* TakeDeliveredHeader(SoundSession& session, const MSG& message);

// Headers still queued at the device (delivered ones not yet taken).
int HeadersAtDevice(const SoundSession& session);

// Stops recording and asks the device for every queued header: the one in progress comes back
// with what it holds, the rest empty. The headers arrive as MM_WIM_DATA messages.
void StopSoundDevice(SoundSession& session);

// Unprepares every header that is back and closes the device. After StopSoundDevice and after
// the returned headers were taken (or the wait for them gave up). Notes in the session whether
// the device let go of its buffers.
void CloseSoundDevice(SoundSession& session);
