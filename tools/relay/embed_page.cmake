# Writes a file the relay serves (the live view, orvane-webxr.js) into a header
# as one string: it is part of the program and fetches nothing.
# -DPAGE=live_view.html -DHEADER=live_view_page.h -DVARIABLE=kLiveViewPage
file(READ ${PAGE} content)
string(FIND "${content}" ")orvane_page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${PAGE} holds the string's closing delimiter")
endif()
get_filename_component(source ${PAGE} NAME)
file(WRITE ${HEADER}.new "// Generated from ${source} when the relay is built.\n#pragma once\nconstexpr char ${VARIABLE}[] = R\"orvane_page(${content})orvane_page\";\n")
file(COPY_FILE ${HEADER}.new ${HEADER} ONLY_IF_DIFFERENT)
file(REMOVE ${HEADER}.new)
