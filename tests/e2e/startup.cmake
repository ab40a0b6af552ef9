# Start-up of the real program: control window, single instance, driver check, screenshot.
add_e2e_test(startup test_startup.py)
