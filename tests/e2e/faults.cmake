# Faults a recording lives through: another program's posts of the private messages, and an
# exception at each stage of a recording (through the test seam).
# Both run in the default row's second rig.
add_e2e_test(recording_faults test_recording_faults.py APART)
set_tests_properties(e2e.recording_faults PROPERTIES TIMEOUT 600)
# Controls faster or longer than a hand: Start and Stop in one burst, then a drag of the region
# frame; the pause key held past the keyboard's repeat delay.
add_e2e_test(control_races test_control_races.py APART)
set_tests_properties(e2e.control_races PROPERTIES TIMEOUT 300)
# A pause taken during the set-up of a recording (Start and pause in one burst): picture and
# sound start at the resume and stay together, checked by flashes and clicks.
add_e2e_test(pause_at_start test_pause_at_start.py)
set_tests_properties(e2e.pause_at_start PROPERTIES TIMEOUT 300 RESOURCE_LOCK "desktop;sound;timing")
