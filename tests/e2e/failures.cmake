# Recordings that end without Stop and Starts taken back: the idle window after a recording whose
# video encoder cannot start, a Stop that takes back a waiting Start, a sound device that refuses
# the stream.
add_e2e_test(failures test_failures.py)
