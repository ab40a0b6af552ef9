# The output files: a desktop that fills up during a recording (a small tmpfs over the desktop
# folder, so as root), and recordings that start in the same second.
add_e2e_test(full_disk test_full_disk.py)
add_e2e_test(recording_names test_recording_names.py)
# The full-disk recording with sound plays into the rig's sound server; both count frames.
set_tests_properties(e2e.full_disk PROPERTIES TIMEOUT 600 RESOURCE_LOCK "desktop;sound;timing")
set_tests_properties(e2e.recording_names PROPERTIES TIMEOUT 600 RESOURCE_LOCK "desktop;timing")
