# Recording controls, tray icon, remote tool, hot keys and the region frame of the real program.
# They run in the default row's second rig.
add_e2e_test(controls test_controls.py APART)
add_e2e_test(hot_keys test_hot_keys.py APART)
add_e2e_test(region_frame test_region_frame.py APART)
