# One interface target carries the language standard, the warnings and the Qt safety macros.
add_library(xpl_options INTERFACE)
target_compile_features(xpl_options INTERFACE cxx_std_20)
target_compile_options(xpl_options INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 reports std::optional<QString> moves as maybe-uninitialized at -O2 (a known false
# positive); keep it a warning-free build without hiding real uninitialized reads (-Wuninitialized stays).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(xpl_options INTERFACE -Wno-maybe-uninitialized)
endif()
target_compile_definitions(xpl_options INTERFACE
  XPL_VERSION="${PROJECT_VERSION}"
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
if(XPL_WERROR)
  target_compile_options(xpl_options INTERFACE -Werror)
endif()
if(XPL_SANITIZE)
  target_compile_options(xpl_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(xpl_options INTERFACE -fsanitize=address,undefined)
endif()
