"""A sound card whose clock runs fast or slow, for the drift checks: one paced card
(paced_sources.py) as the default source of a sound server of the test's own. The signal is a
function like sound_player.Player's: signal(first_frame, frames, t_first) with t_first the
raw-clock time at which first_frame enters the pipe."""

import paced_sources

raw_now = paced_sources.raw_now


class DriftingSource:
    def __init__(self, drift, signal):
        self.drift = drift
        self.sources = paced_sources.PacedSources([('drift', 'drift', drift, signal)])
        self.server = self.sources.server
        self.env = self.sources.env
        self.card = self.sources.card('drift')

    @property
    def failed(self):
        return self.card.failed

    def stop(self):
        self.sources.close()
