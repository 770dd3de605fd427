# velmora_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...])
#
# Builds one Qt Test executable and registers it with CTest. Every test runs through
# run-isolated.sh, which gives it a fresh per-user data folder (XDG_DATA_HOME, XDG_CONFIG_HOME,
# XDG_RUNTIME_DIR, HOME) that is removed afterwards, the offscreen platform, TZ=Asia/Shanghai
# and a UTF-8 locale, so that no test sees another's files or the developer's own.
# What every test runs with; a test registered by hand (one case of an executable apart) adds its own.
set(VELMORA_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;TZ=Asia/Shanghai;LANG=C.UTF-8;LC_ALL=C.UTF-8;QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox")

function(velmora_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE velmora_testsupport Qt5::Test ${T_LIBS})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    velmora_harden(${T_NAME})
    add_test(NAME ${T_NAME}
        COMMAND ${CMAKE_SOURCE_DIR}/cmake/run-isolated.sh $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${VELMORA_TEST_ENVIRONMENT}"
        TIMEOUT 300)
    # Once the folder has set its tests' properties (a longer TIMEOUT among them).
    # (A deferred call reads its arguments when it runs: the name goes in as text now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL velmora_follow_test_timeout [[${T_NAME}]])")
endfunction()

# velmora_follow_test_timeout(NAME): Qt Test ends a test function that runs past its own limit (300 s
# unless QTEST_FUNCTION_TIMEOUT says otherwise), whatever CTest allows the whole test. The function
# limit follows the test's TIMEOUT instead, less half a minute, so that a test given more time for a
# busy machine gets it for its functions as well, and one that runs out of time is ended by Qt Test,
# which names the function, rather than by CTest, which does not.
function(velmora_follow_test_timeout name)
    get_test_property(${name} TIMEOUT seconds)
    if(seconds GREATER 60)
        math(EXPR ms "(${seconds} - 30) * 1000")
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "QTEST_FUNCTION_TIMEOUT=set:${ms}")
    endif()
endfunction()
