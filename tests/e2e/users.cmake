# What users do, end to end: hot keys from another program and from the tray, the frame-rate list,
# a desktop folder named in Chinese, the web link through the shell.
add_e2e_test(user_actions test_user_actions.py)
# Their recordings are without sound: the desktop is all they share.
set_tests_properties(e2e.user_actions PROPERTIES TIMEOUT 600)
# The display changing size during a recording: an X server, Wine prefix and sound server of its own.
add_e2e_test(display_size test_display_size.py)
set_tests_properties(e2e.display_size PROPERTIES TIMEOUT 600)
