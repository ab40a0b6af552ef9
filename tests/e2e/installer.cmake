# The Windows installer under Wine: silent install, files, shortcuts, the Uninstall entry, the
# installed program recording, silent uninstall.
add_e2e_test(installer test_installer.py APART)
set_tests_properties(e2e.installer PROPERTIES TIMEOUT 600)
