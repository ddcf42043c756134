# The runner of the tests that need pixels: the test program on a private
# Xvfb server started under a lock on the machine (run_under_xvfb.sh says
# why not xvfb-run -a). A test is added as
#   add_test(NAME <suite> COMMAND ${VELLORAN_XVFB_TEST_RUNNER} <program> ...)
find_program(VELLORAN_XVFB Xvfb REQUIRED)
find_program(VELLORAN_XAUTH xauth REQUIRED)
find_program(VELLORAN_MCOOKIE mcookie REQUIRED)
find_program(VELLORAN_FLOCK flock REQUIRED)
set(VELLORAN_XVFB_TEST_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh)
