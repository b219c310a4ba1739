# SPDX-License-Identifier: MIT
# The Windows suite, cross-built, runs under Wine through CTest. Wine keeps
# its state in a prefix inside the build folder (never in $HOME), says
# nothing of its own, and needs no display.
if(NOT VARENDIL_WINE)
  message(WARNING "Wine not found (Debian: wine64): the Windows tests are built but not run")
  return()
endif()

set(VARENDIL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# No display, no Mono or Gecko to offer: Wine asks nothing while it starts.
set(VARENDIL_WINE_RUN env -u DISPLAY WINEPREFIX=${VARENDIL_WINE_PREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${VARENDIL_WINE})
set_property(TARGET varendil_tests PROPERTY CROSSCOMPILING_EMULATOR ${VARENDIL_WINE_RUN})

# Temporary files under a drive-letter path: Wine's Z: is the Unix root.
set(VARENDIL_TEST_TMP_DIR ${CMAKE_BINARY_DIR}/test-tmp)
file(MAKE_DIRECTORY ${VARENDIL_TEST_TMP_DIR})
string(REPLACE "/" "\\" VARENDIL_TEST_TMP "Z:${VARENDIL_TEST_TMP_DIR}")

# The Linux build's program, to compare the two streams byte for byte.
set(VARENDIL_LINUX_BINARY "" CACHE FILEPATH "The Linux build's varendil, for the stream comparison")

# The prefix's user has A4 paper, as the Linux tests' host has
# (PAPERSIZE=a4): Wine takes the user's locale, and with it the paper, from
# the Unix locale, which is en-US (Letter) when none is set. The setting is
# the one a Windows user's region settings keep.
add_test(NAME WindowsSetup.UserPaperIsA4
         COMMAND ${VARENDIL_WINE_RUN} reg add "HKCU\\Control Panel\\International"
                 /v iPaperSize /t REG_SZ /d 9 /f)
set_tests_properties(WindowsSetup.UserPaperIsA4 PROPERTIES FIXTURES_SETUP wine_paper)

# The tests are listed when CTest starts, by running the suite under Wine:
# that first start makes the prefix (a few seconds), before any test runs.
# The console tests need a console: check-windows-console gives them one.
gtest_discover_tests(varendil_tests
  TEST_FILTER "-WindowsConsole.*"
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 120
  PROPERTIES
    ENVIRONMENT "VARENDIL_TEST_TMP=${VARENDIL_TEST_TMP}"
    ENVIRONMENT_MODIFICATION "VARENDIL_FONTS=set:"
    FIXTURES_REQUIRED wine_paper
)

if(VARENDIL_LINUX_BINARY)
  add_test(NAME WindowsProgram.StreamEqualsTheLinuxBuilds
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/compare-windows-stream
                   ${VARENDIL_LINUX_BINARY} $<TARGET_FILE:varendil> ${VARENDIL_WINE_RUN})
  set_tests_properties(WindowsProgram.StreamEqualsTheLinuxBuilds PROPERTIES
                       ENVIRONMENT "PAPERSIZE=a4" FIXTURES_REQUIRED wine_paper)
endif()

# A full disk: the last listing survives (a small tmpfs, where root may mount one).
add_test(NAME WindowsProgram.FullDiskKeepsTheOldListing
         COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check-windows-faults $<TARGET_FILE:varendil>
                 ${VARENDIL_WINE_RUN})
set_tests_properties(WindowsProgram.FullDiskKeepsTheOldListing PROPERTIES
                     SKIP_RETURN_CODE 77 FIXTURES_REQUIRED wine_paper)

# The paper from the user's settings, in a prefix of the test's own.
add_test(NAME WindowsPaper.FromTheUserSettings
         COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check-windows-paper $<TARGET_FILE:varendil>
                 ${VARENDIL_WINE})
set_tests_properties(WindowsPaper.FromTheUserSettings PROPERTIES TIMEOUT 300)

add_test(NAME Packaging.WindowsZip
         COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check-windows-package ${CMAKE_BINARY_DIR}
                 ${VARENDIL_WINE_RUN})
set_tests_properties(Packaging.WindowsZip PROPERTIES FIXTURES_REQUIRED wine_paper)

find_program(VARENDIL_TMUX tmux)
if(VARENDIL_TMUX)
  add_test(NAME WindowsConsole.PromptsOnAConsole
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/check-windows-console ${CMAKE_BINARY_DIR}
                   ${VARENDIL_WINE_RUN})
  set_tests_properties(WindowsConsole.PromptsOnAConsole PROPERTIES
                       TIMEOUT 300
                       ENVIRONMENT "VARENDIL_TEST_TMP=${VARENDIL_TEST_TMP}"
                       ENVIRONMENT_MODIFICATION "VARENDIL_FONTS=set:"
                       FIXTURES_REQUIRED wine_paper)
else()
  message(WARNING "tmux not found: the prompts are not tested on a console")
endif()
