# Settings every target of the project shares.
add_library(muhe_settings INTERFACE)
target_compile_features(muhe_settings INTERFACE cxx_std_20)
target_compile_options(muhe_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
if(MUHE_WERROR)
  target_compile_options(muhe_settings INTERFACE -Werror)
endif()
target_compile_definitions(muhe_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)

# add_muhe_test(<name> SOURCES ... LIBS ... [TIMEOUT s])
# One QtTest executable, registered with CTest and run on the offscreen platform.
function(add_muhe_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE muhe_settings Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()
