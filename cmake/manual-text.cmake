# SPDX-License-Identifier: MIT
# Renders the manual page as plain text for Windows: the page's Windows
# reading (register W), no overstriking, no colour, CR LF line ends.
#   cmake -DGROFF=... -DPAGE=varendil.1 -DTEXT=varendil.txt -P manual-text.cmake
execute_process(COMMAND ${GROFF} -man -rW1 -Tascii -P-cbou ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
