# oc_add_test(NAME SOURCES... LIBS...)
# One Qt Test executable per test file; test binaries stay out of the program folder so they never
# pass for the program when a test looks for files next to the executable.
function(oc_add_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    target_link_libraries(${name} PRIVATE Qt6::Test oc_testsupport ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "OC_PROGRAM_DIR=${OC_PROGRAM_DIR};OC_SOURCE_DIR=${CMAKE_SOURCE_DIR};OC_BINARY_DIR=${CMAKE_BINARY_DIR}"
        TIMEOUT 300)
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
