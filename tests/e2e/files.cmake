# The output files: a desktop that fills up during a recording (a small tmpfs over the desktop
# folder, so as root), and recordings that start in the same second.
add_e2e_test(full_disk test_full_disk.py)
add_e2e_test(recording_names test_recording_names.py)
