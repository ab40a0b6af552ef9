# Start latency: bench/start_latency.py runs the program and start_probe.exe (built with the
# end-to-end tests, tests/e2e/grabbers.cmake), which starts and stops it remotely while it shows a
# colour tick over the screen; the first frame's colour tells when it was grabbed.
