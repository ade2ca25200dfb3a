# Writes the live view into a header as one string: the page is part of the
# program and fetches nothing. -DPAGE=live_view.html -DHEADER=live_view_page.h
file(READ ${PAGE} content)
string(FIND "${content}" ")orvane_page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${PAGE} holds the string's closing delimiter")
endif()
file(WRITE ${HEADER}.new "// Generated from tools/relay/live_view.html when the relay is built.\n#pragma once\nconstexpr char kLiveViewPage[] = R\"orvane_page(${content})orvane_page\";\n")
file(COPY_FILE ${HEADER}.new ${HEADER} ONLY_IF_DIFFERENT)
file(REMOVE ${HEADER}.new)
