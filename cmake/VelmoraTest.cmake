# velmora_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...])
#
# Builds one Qt Test executable and registers it with CTest. Every test runs through
# run-isolated.sh, which gives it a fresh per-user data folder (XDG_DATA_HOME, XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR, HOME) that is removed afterwards, the offscreen platform, TZ=Asia/Shanghai
# and a UTF-8 locale, so that no test sees another's files or the developer's own.
function(velmora_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE velmora_testsupport Qt5::Test ${T_LIBS})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    velmora_harden(${T_NAME})
    add_test(NAME ${T_NAME}
        COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-isolated.sh $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Shanghai;LANG=C.UTF-8;LC_ALL=C.UTF-8;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox"
        TIMEOUT 300)
endfunction()
